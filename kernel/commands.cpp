// The console commands of modules "Kernel" and "MemLeak": switches of the frame, display-mode
// changes, the FPS monitor, screenshots, the reports on the device, the adapters and the
// memory tracker.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/local.h"
#include "console/internal.h"
#include "qz/qzMemLeak.h"
#include "qz/zar3DAPI.h"
#include "qz/zarConsole.h"

namespace qz::kernel {
namespace {

// Handed back by DisplayModeCommand both when a change is refused outright and when it was tried
// and failed. The other commands here return 0, whatever they printed.
constexpr LONG kRefused = -100;
// Stands for a colour, depth or stencil depth that was not asked for. The mode search skips the
// test for such a value, so it must stay equal to the constant of the same name in
// kernel/display.cpp.
constexpr ULONG kAny = 0xFFFFFFFF;
constexpr const char* kSourcePath = "zarKernel\\zarkernel";

// The identifiers join the rows of the command tables to the cases of the two handlers. A new
// command needs a value here, a row in its table and a case in the handler of that table.
enum : ULONG {
    kPause = 6025,
    kBgColor = 6027,
    kMemory = 6028,
    kDebugOutput = 6035,
    kInfo = 7035,
    kPrintAdapters = 7036,
    kPrintAdapterDevices = 7037,
    kPrintAdapterDeviceModes = 7038,
    kChangeDisplayModeFS = 7039,
    kChangeDisplayMode = 7040,
    kStartFPSMonitor = 8001,
    kStopFPSMonitor = 8002,
    kShowFPS = 8003,
    kClearBackground = 8004,
    kScreenShot = 8005,
    kMultithreaded = 8006,
    kResetMode = 8007,
    kRenderInactive = 8008,
    // Not among the camera's identifiers (6024, 6029-6034) nor the others above.
    kEvict = 8009,

    // From here on the identifiers belong to MemLeakCommand, those above to KernelCommand.
    kStats = 6001,
    kFiles = 6002,
    kDump = 6003,
    kLeaks = 6004,
    kShow = 6005,
    kComment = 6006,
    kBlockCom = 6007,
    kForFile = 6008,
    kFail = 6009,
};

// A missing argument gives `absent`, while text that does not start with a number gives 0 through
// atoi. With the default of 0 a command can't tell a missing argument from a typed 0.
int Number(int argc, char** argv, int index, int absent = 0) {
    return (argv && index < argc) ? std::atoi(argv[index]) : absent;
}

// The result points into the caller's buffer, so it is good only as long as that buffer, and two
// names in one print call need two buffers.
const char* FormatName(D3DFORMAT format, char (&text)[32]) {
    zar3DAPI_FormatToString((ULONG)format, text);
    return text;
}

// File names are shown from after their last backslash.
const char* ShortName(const char* path) {
    // An unknown file becomes an empty string, so the result can go straight to a %s. A path with
    // no backslash is returned whole.
    if (!path) return "";
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// ---------------------------------------------------------------------------------------
// Reports

void SurfaceReport(IDirect3DSurface8* surface) {
    // Zeroed first because the result of GetDesc is not checked: a failure then prints 0 x 0
    // instead of stray memory.
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    char name[32];
    zarConsole_Print("\n      Resolution:   %d x %d", (int)desc.Width, (int)desc.Height);
    zarConsole_Print("\n      Format:       %s", FormatName(desc.Format, name));
    // The multisample constants of Direct3D 8 above "none" equal their number of samples, so the
    // value itself can be printed.
    if (desc.MultiSampleType == D3DMULTISAMPLE_NONE) zarConsole_Print("\n      Multisample:  %s", "None");
    else zarConsole_Print("\n      Multisample:  %d samples", (int)desc.MultiSampleType);
}

void DeviceReport() {
    zarKernelApplication* app = KernelApplication();
    zarConsole_Print("\nSystem Info:");
    if (!app) return;
    zarConsole_Print("\n    Adapter/Device: %s", app->deviceDescription);
    // Only what exists is reported: a failed recreation leaves no device, a device may have
    // no depth surface.
    if (IDirect3DDevice8* device = app->device) {
        IDirect3DSurface8* surface = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface) {
            zarConsole_Print("\n    Back Buffer:");
            SurfaceReport(surface);
            // GetBackBuffer added a reference. Without this release each report would leave one
            // behind, and a back buffer still referenced makes a later Reset of the device fail.
            surface->Release();
        }
        // Cleared so that the check below can't take the back buffer pointer, already released,
        // for a depth surface.
        surface = nullptr;
        if (SUCCEEDED(device->GetDepthStencilSurface(&surface)) && surface) {
            zarConsole_Print("\n    Z/Stencil Buffer:");
            SurfaceReport(surface);
            surface->Release();
        }
    }
    // The same test makes DisplayModeCommand refuse, so this text tells beforehand whether a mode
    // change can be tried.
    if (app->hostWindow) {
        zarConsole_Print("\n    Render window created by client.");
        zarConsole_Print("\n    Display mode changing DISABLED.");
    } else {
        zarConsole_Print("\n    Render window created by kernel.");
        zarConsole_Print("\n    Display mode changing enabled.");
    }
}

void AdapterReport() {
    zarKernelApplication* app = KernelApplication();
    zarConsole_Print("\nAdapters:");
    if (!app) return;
    // Adapters are numbered from 1 on screen, and AdapterNumber takes the same numbers back.
    for (UINT i = 0; i < app->adapterCount; ++i) {
        const AdapterRecord& a = app->adapters[i];
        char name[32];
        zarConsole_Print("\n    %d: %-32s (%s)\n       %-4dx%-4d %-8s %dHz\n       %d device(s)", (int)i + 1,
                         a.identifier.Description, a.identifier.Driver, (int)a.desktopMode.Width,
                         (int)a.desktopMode.Height, FormatName(a.desktopMode.Format, name),
                         (int)a.desktopMode.RefreshRate, (int)a.deviceCount);
    }
}

// Turns a number as typed, counted from 1, into a record, or prints the error itself and returns
// null, so callers just return. A missing argument arrives as 0 and is refused here. The record
// stays the application's.
const AdapterRecord* AdapterNumber(int number) {
    zarKernelApplication* app = KernelApplication();
    if (!app || number < 1 || (UINT)number > app->adapterCount) {
        zarConsole_Print("Invalid adapter index");
        return nullptr;
    }
    return &app->adapters[number - 1];
}

void AdapterDevicesReport(int adapterNumber) {
    const AdapterRecord* a = AdapterNumber(adapterNumber);
    if (!a) return;
    zarConsole_Print("\nAdapter '%s' devices:", a->identifier.Description);
    for (UINT i = 0; i < a->deviceCount; ++i) {
        const DeviceRecord& d = a->devices[i];
        zarConsole_Print("\n    %d: %s", (int)i + 1, d.typeName);
        if (d.canRenderWindowed) zarConsole_Print("\n       Support windowed");
        zarConsole_Print("\n       %d modes(s)", (int)d.modeCount);
        zarConsole_Print("\n       Current mode: %d %s", (int)d.currentMode, d.windowed ? "(windowed)" : "");
        zarConsole_Print("\n       Multisample: %s", "None");
    }
}

void ModesReport(int adapterNumber, int deviceNumber) {
    const AdapterRecord* a = AdapterNumber(adapterNumber);
    if (!a) return;
    // Devices count from 1 as well. Testing for less than 1 first keeps 0 from becoming index -1
    // below.
    if (deviceNumber < 1 || (UINT)deviceNumber > a->deviceCount) {
        zarConsole_Print("Invalid device index");
        return;
    }
    const DeviceRecord& d = a->devices[deviceNumber - 1];
    zarConsole_Print("\nAdapter '%s' device '%s' modes:", a->identifier.Description, d.typeName);
    // Creation flags of Direct3D with their names, printed in table order. Each name ends in a
    // space so that they can be joined: a behavior of 0x44 gives "HARDWARE MULTITHREADED ".
    static const struct {
        DWORD flag;
        const char* text;
    } kBehaviors[] = {{0x2, "FPU_PRESERVE "}, {0x40, "HARDWARE "}, {0x80, "MIXED "},
                      {0x4, "MULTITHREADED "}, {0x10, "PURE "},    {0x20, "SOFTWARE "}};
    for (UINT i = 0; i < d.modeCount; ++i) {
        const ModeRecord& m = d.modes[i];
        std::string behavior, depths;
        for (const auto& b : kBehaviors)
            if (m.behavior & b.flag) behavior += b.text;
        for (D3DFORMAT f : m.depthStencilFormats) {
            // The list ends at its first empty entry.
            if (f == D3DFMT_UNKNOWN) break;
            char name[32];
            depths += std::string(" ") + FormatName(f, name);
        }
        char name[32];
        zarConsole_Print("\n    %2d: %-4dx%-4d %-8s %-10s %s", (int)i + 1, (int)m.width, (int)m.height,
                         FormatName(m.format, name), behavior.c_str(), depths.c_str());
    }
}

// ---------------------------------------------------------------------------------------
// Memory reports

struct LeakListing {
    // The arguments of the last Leaks command. They outlive it because Comment must walk the list
    // in the same way.
    int limit = 0, sorted = 0;
    // Running totals of one listing, added up by PrintPlace; `places` is also the number printed
    // before each place.
    int places = 0, blocks = 0;
};
// Before the first Leaks command all four are 0, so Comment then searches with limit 0 and no
// sorting.
LeakListing g_leaks;

// The size is split into whole kilobytes and the rest: 5000 bytes print as 4 KB 904 B.
void PrintFile(char* file, ULONG blocks, ULONG bytes, void*) {
    zarConsole_Print("\n    %-20s: %4u blocks %4u KB %4u B", ShortName(file), (unsigned)blocks, (unsigned)(bytes / 1024),
                     (unsigned)(bytes % 1024));
}

void PrintPlace(void*, char* file, int line, char* comment, ULONG bytes, int count, void*) {
    // Counted before printing, so the first place is number 1, the number that Comment expects.
    ++g_leaks.places;
    g_leaks.blocks += count;
    zarConsole_Print("\n  %02d:  %-20s(%4dx%3d): %9s %s", g_leaks.places, ShortName(file), line, count,
                     Grouped(bytes).c_str(), comment ? comment : "");
}

// `wanted` counts from 1, `seen` is the number of places passed so far.
struct CommentSearch {
    int wanted, seen;
};
void FindComment(void*, char*, int, char* comment, ULONG, int, void* context) {
    auto* s = static_cast<CommentSearch*>(context);
    // The callback returns nothing and so can't end the walk; it counts on past the wanted place,
    // where the numbers no longer match. Comment 3 prints at the third call only. A number of 0 or
    // beyond the last place prints nothing at all.
    if (++s->seen != s->wanted) return;
    if (comment && *comment) zarConsole_Print("%s", comment);
    else zarConsole_Print("no comments");
}

void PrintCommentedBlock(void*, char* file, int line, char* comment, ULONG bytes, int, void*) {
    if (!comment || !*comment) return;
    zarConsole_Print("\n%s %d %s %s", file ? file : "", line, Grouped(bytes).c_str(), comment);
}

void PrintBlockOfFile(void*, char* file, int line, char* comment, ULONG bytes, int, void* context) {
    const char* wanted = static_cast<const char*>(context);
    // The whole recorded path is compared, ignoring case. The short names shown by Files and Leaks
    // match only where the path has no folder; BlockCom prints the full form.
    if (!file || strcasecmp(file, wanted) != 0) return;
    zarConsole_Print("\n%s %d %s %s", file, line, Grouped(bytes).c_str(), comment ? comment : "");
}

LEAK_SORT Sort(int sorted) { return sorted ? LEAK_SORT_SIZE : LEAK_SORT_NONE; }

LONG MemLeakCommand(ULONG id, int argc, char** argv) {
    switch (id) {
        case kStats: {
            ULONG blocks = 0, bytes = 0;
            zarMemLeak_GetStats(&blocks, &bytes);
            zarConsole_Print("\nMemLeak stats: Blocks=%s; Size=%s", Grouped(blocks).c_str(), Grouped(bytes).c_str());
            break;
        }
        case kFiles:
            zarConsole_Print("\nFiles:");
            zarMemLeak_EnumFiles(PrintFile, nullptr);
            break;
        case kDump:
            zarMemLeak_MakeDump();
            zarConsole_Print("\nDump made");
            break;
        case kLeaks: {
            // Assigned as a whole before the walk, so the totals start at 0 and don't add up over
            // repeated commands.
            g_leaks = LeakListing{Number(argc, argv, 0), Number(argc, argv, 1), 0, 0};
            zarConsole_Print("\nLeaks:");
            if (g_leaks.sorted) zarConsole_Print("\n(sorted by size)");
            // The byte total comes from the walk itself, the counts from PrintPlace along the way,
            // so the summary can only follow this call.
            const ULONG total = zarMemLeak_EnumLeaks(g_leaks.limit, Sort(g_leaks.sorted), PrintPlace, nullptr);
            zarConsole_Print("\nTotal %d blocks in %d places ...", g_leaks.blocks, g_leaks.places);
            zarConsole_Print("\nSize = %s", Grouped(total).c_str());
            break;
        }
        case kComment: {
            CommentSearch search{Number(argc, argv, 0), 0};
            // Same limit and order as the last listing, so the number typed means the place shown
            // there. Blocks allocated or freed since then can shift the numbering.
            zarMemLeak_EnumLeaks(g_leaks.limit, Sort(g_leaks.sorted), FindComment, &search);
            break;
        }
        case kBlockCom: zarMemLeak_EnumBlocks(PrintCommentedBlock, nullptr); break;
        case kForFile: {
            const char* path = (argv && argc > 0) ? argv[0] : "";
            // The cast only fits the untyped context parameter; PrintBlockOfFile just reads the
            // string.
            zarMemLeak_EnumBlocks(PrintBlockOfFile, const_cast<char*>(path));
            break;
        }
        case kFail: zarMemLeak_AllocFailed(0, kSourcePath, 329); break;
        // Only stores the switch; DrawMemoryOverlay reads it when it next runs, and any value but
        // 0 shows the text.
        case kShow: SetMemoryOverlay(Number(argc, argv, 0)); break;
        default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// "Kernel"

LONG DisplayModeCommand(int argc, char** argv, int windowed) {
    zarKernelApplication* app = KernelApplication();
    if (!app || app->hostWindow) {
        zarConsole_Print("\nCan't change display mode for client-created windows");
        return kRefused;
    }
    // An omitted depth must become kAny and not 0, since 0 counts as a request and makes the
    // search pick a depth-stencil format. "640 480 32" asks for 32 colour bits and leaves depth
    // and stencil open.
    auto bits = [&](int index) { return index < argc ? (ULONG)std::atoi(argv[index]) : kAny; };
    const LONG hr = zarKernel_ChangeDisplayMode((ULONG)Number(argc, argv, 0), (ULONG)Number(argc, argv, 1), bits(2),
                                                bits(3), bits(4), windowed);
    // The console closes after a failed change too.
    zarConsole_Hide();
    return FAILED(hr) ? kRefused : 0;
}

LONG KernelCommand(ULONG id, int argc, char** argv) {
    // A reference to the shared switches: what is written here is what the overlay and the frame
    // timings read.
    Switches& s = KernelSwitches();
    switch (id) {
        case kPause: s.pause = !s.pause; break;
        case kBgColor: {
            // The mask keeps each channel within 0 to 255, so it can't spill into its neighbour:
            // 256 becomes 0 and -1 becomes 255.
            const ULONG r = (ULONG)Number(argc, argv, 0) & 0xFF, g = (ULONG)Number(argc, argv, 1) & 0xFF,
                        b = (ULONG)Number(argc, argv, 2) & 0xFF;
            // Packed as opaque ARGB: 255 128 0 gives 0xFFFF8000.
            zarKernel_SetBackgroundColor(0xFF000000 | (r << 16) | (g << 8) | b);
            break;
        }
        case kMemory: {
            ULONG bytes = 0;
            zarKernel_Memory(&bytes);
            // Shifting by 20 gives whole megabytes, rounded down. Without a device the call stores
            // 0, and 0MB is shown.
            zarConsole_UrgentPrint("Free: %dMB", (int)(bytes >> 20));
            break;
        }
        case kEvict:
            // Discarding 0 bytes means everything to Direct3D: managed resources leave video
            // memory and are loaded again from their system copies when used.
            if (zarKernelApplication* app = KernelApplication(); app && app->device)
                app->device->ResourceManagerDiscardBytes(0);
            break;
        // The switch is the reverse of the argument: 0, or no argument, suppresses the text and
        // any other number lets it through.
        case kDebugOutput: s.debugTextSuppressed = Number(argc, argv, 0) == 0; break;
        case kInfo: DeviceReport(); break;
        case kPrintAdapters: AdapterReport(); break;
        case kPrintAdapterDevices: AdapterDevicesReport(Number(argc, argv, 0)); break;
        case kPrintAdapterDeviceModes: ModesReport(Number(argc, argv, 0), Number(argc, argv, 1)); break;
        case kChangeDisplayMode: return DisplayModeCommand(argc, argv, 1);
        case kChangeDisplayModeFS: return DisplayModeCommand(argc, argv, 0);
        case kStartFPSMonitor:
            // Starting fails while a monitor is running, and the measurement under way goes on
            // untouched.
            zarConsole_UrgentPrint(zarKernel_StartFPSMonitor() >= 0 ? "Monitor activated ok" : "Monitor activating failed");
            break;
        case kStopFPSMonitor: {
            // Left unset because a successful stop fills all six. A failed one writes none, so
            // that branch must leave before the prints.
            float fps, minFps, maxFps, vertices, faces, calls;
            if (zarKernel_StopFPSMonitor(&fps, &minFps, &maxFps, &vertices, &faces, &calls) < 0) {
                zarConsole_UrgentPrint("Monitor deactivating failed");
                break;
            }
            zarConsole_UrgentPrint("Monitor deactivated ok:");
            zarConsole_UrgentPrint("Average FPS     : %.2f", fps);
            zarConsole_UrgentPrint("Minimal FPS     : %.2f", minFps);
            zarConsole_UrgentPrint("Maximal FPS     : %.2f", maxFps);
            zarConsole_UrgentPrint("Average Vertices: %.0f", vertices);
            zarConsole_UrgentPrint("Average Faces   : %.0f", faces);
            zarConsole_UrgentPrint("Average DP Calls: %.0f", calls);
            break;
        }
        // This is one of two switches: DrawDebugOverlay also needs debugOverlayEnabled, which the
        // command doesn't touch.
        case kShowFPS: s.debugOverlayShown = Number(argc, argv, 0); break;
        case kClearBackground: s.clearBackground = Number(argc, argv, 0); break;
        // Null stands for no name given; argv is not read when there are no arguments.
        case kScreenShot: TakeScreenshot(argc > 0 ? argv[0] : nullptr); break;
        case kMultithreaded:
            // Without an argument the command only reports the current value.
            if (argc > 0) s.multithreaded = Number(argc, argv, 0);
            zarConsole_Print("MULTITHREADED = %d", s.multithreaded);
            break;
        case kResetMode:
            // Recreates the device without a mode search or a change of the remembered settings,
            // unlike the display-mode commands.
            if (zarKernelApplication* app = KernelApplication()) app->RecreateDevice();
            break;
        case kRenderInactive: s.renderInactive = Number(argc, argv, 0); break;
        default: break;
    }
    return 0;
}

}  // namespace

void RegisterKernelCommands() {
    // A row's identifier must have its case in the handler registered with its table below;
    // otherwise the command ends in the default case and silently returns 0.
    static constexpr qz::console::CommandEntry kKernel[] = {
        {"Pause", 0, 0, kPause},
        {"BgColor", 3, 3, kBgColor},
        {"Memory", 0, 0, kMemory},
        {"Evict", 0, 0, kEvict},
        {"DebugOutput", 1, 0, kDebugOutput},
        {"Info", 0, 0, kInfo},
        {"PrintAdapters", 0, 0, kPrintAdapters},
        {"PrintAdapterDevices", 1, 0, kPrintAdapterDevices},
        {"PrintAdapterDeviceModes", 2, 0, kPrintAdapterDeviceModes},
        {"ChangeDisplayMode", 5, 3, kChangeDisplayMode},
        {"ChangeDisplayModeFS", 5, 3, kChangeDisplayModeFS},
        {"StartFPSMonitor", 0, 0, kStartFPSMonitor},
        {"StopFPSMonitor", 0, 0, kStopFPSMonitor},
        {"ShowFPS", 1, 0, kShowFPS},
        {"ClearBackground", 1, 0, kClearBackground},
        // An optional name: "shot.png" in the run's folder, or ".png" for the next number in PNG.
        {"ScreenShot", 1, 1, kScreenShot},
        {"Multithreaded", 1, 1, kMultithreaded},
        {"ResetMode", 0, 0, kResetMode},
        {"RenderInactive", 1, 0, kRenderInactive},
    }, kMemLeak[] = {
        {"Stats", 0, 0, kStats},       {"Files", 0, 0, kFiles},     {"Dump", 0, 0, kDump},
        {"Leaks", 2, 2, kLeaks},       {"Show", 1, 0, kShow},       {"Comment", 1, 0, kComment},
        {"BlockCom", 1, 1, kBlockCom}, {"ForFile", 1, 0, kForFile}, {"Fail", 0, 0, kFail},
    };
    qz::console::RegisterCommandTable("Kernel", KernelCommand, kKernel);
    qz::console::RegisterCommandTable("MemLeak", MemLeakCommand, kMemLeak);
    RegisterSelfTest();
}

}  // namespace qz::kernel
