// Texture reports and the texture commands of the "3DAPI" console module. Stored texts
// (paths, resource names) are only ever printed through "%s"; addresses are printed as the
// low 32 bits the reports have room for.
#include "render/texcommands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qz/zarConsole.h"
#include "qz/zarTimer.h"

using namespace qz::render;

namespace {

// Carries out the texture commands typed at the console and prints the texture reports.
// TextureCommand turns a numeric id and text arguments into calls on the texture manager, finding
// containers by index through TextureAt or walking the chain from FirstTextureContainer. The small
// helpers before it turn fields into printable names and sizes for PrintTextureList and
// PrintTextureDetails. The state kept between commands is this index: ShowByIndex stores it, while
// ShowStep just reads it and sends a new showtexture line to the console. Results go out as
// console text, so a failed command is reported there and not through the return value.
int g_shownIndex = -1;

// A null argument reads as empty text, and text that does not start with a number gives 0: "12abc"
// is 12, "abc" is 0. Callers therefore cannot tell a typing error from a real 0.
int Int(const char* text) { return std::atoi(text ? text : ""); }
float Float(const char* text) { return (float)std::atof(text ? text : ""); }

// The cast passes through an integer of pointer size, so the narrowing is well defined. In a
// 64-bit process two different addresses can print alike, since 0x00007FF612345678 becomes
// 0x12345678.
unsigned Hex32(const void* p) { return (unsigned)(uint32_t)(uintptr_t)p; }

// A format's name; "Unknown" for one without a name.
const char* FormatName(D3DFORMAT format, char (&text)[32]) {
    zar3DAPI_FormatToString((ULONG)format, text);
    // The replacement has the same length as the text it overwrites, so it fits wherever the first
    // one did.
    if (std::strcmp(text, "unknown") == 0) std::strcpy(text, "Unknown");
    // The answer is the caller's own buffer. A print call that names two formats needs two
    // buffers, as in PrintTextureList, or both columns would show the same text.
    return text;
}

// A resource name or type: its text, "#118" for an integer identifier, "NULL" for none.
const char* ResourceText(const char* value, char (&text)[16]) {
    if (!value) return "NULL";
    // An integer identifier is a small number stored in the pointer itself, so it must be caught
    // here before anything reads it as a string. The longest result, "#65535", fits the 16 bytes.
    if (IS_INTRESOURCE(value)) {
        std::snprintf(text, sizeof(text), "#%u", (unsigned)(uintptr_t)value);
        return text;
    }
    return value;
}

bool IsCube(const TextureContainer* c) { return c->type == TEXTYPE_CUBE || c->type == TEXTYPE_NORMALCUBE; }

// Cube textures are asked through the cube interface; a face stands for its level.
HRESULT LevelDesc(const TextureContainer* c, UINT level, D3DSURFACE_DESC* desc) {
    if (!c->texture) return E_FAIL;
    // The interface is chosen from the container's type alone, so that type must agree with the
    // kind of texture object it holds.
    if (IsCube(c)) return static_cast<IDirect3DCubeTexture8*>(c->texture)->GetLevelDesc(level, desc);
    return static_cast<IDirect3DTexture8*>(c->texture)->GetLevelDesc(level, desc);
}

// Adds up the level sizes and rounds down to whole kilobytes. A 256x256 texture of 4 bytes per
// texel with all nine levels has 349524 bytes and shows as 341; anything below 1024 bytes shows as
// 0.
ULONG Kilobytes(const TextureContainer* c) {
    if (!c->texture) return 0;
    uint64_t bytes = 0;
    const DWORD levels = c->texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        // One unreadable level makes the whole answer 0 instead of a partial sum that would look
        // like a real size.
        if (LevelDesc(c, level, &desc) < 0) return 0;
        bytes += desc.Size;
    }
    return (ULONG)(bytes >> 10);
}

const char* SourceName(ULONG source) {
    switch (source) {
        case TEXSRC_FILE: return "file";
        case TEXSRC_RESOURCE: return "resource";
        case TEXSRC_MANUAL: return "manual";
        default: return "unknown?";
    }
}

const char* TypeName(ULONG type) {
    switch (type) {
        case TEXTYPE_2D: return "2d";
        case TEXTYPE_CUBE: return "cube";
        case TEXTYPE_BUMP: return "bump";
        default: return "unknown?";
    }
}

const char* ResourceTypeName(D3DRESOURCETYPE type) {
    switch (type) {
        case D3DRTYPE_SURFACE: return "surface";
        case D3DRTYPE_VOLUME: return "volume";
        case D3DRTYPE_TEXTURE: return "texture";
        case D3DRTYPE_VOLUMETEXTURE: return "volume texture";
        case D3DRTYPE_CUBETEXTURE: return "cube texture";
        case D3DRTYPE_VERTEXBUFFER: return "vertex buffer";
        case D3DRTYPE_INDEXBUFFER: return "index buffer";
        default: return "unknown?";
    }
}

// The part of the name after its last backslash, at most 12 characters; "?" without one.
void ShortName(const char* name, char (&out)[13]) {
    const char* slash = std::strrchr(name, '\\');
    if (!slash) {
        std::strcpy(out, "?");
        return;
    }
    std::strncpy(out, slash + 1, 12);
    // strncpy writes no terminator when the name has 12 characters or more, so it is set here.
    // "maps\longtexturename.tga" is cut to "longtexturen".
    out[12] = 0;
}

// Drops and reloads the textures that came from files, passing over some by their flags. With
// exactly set, a container is skipped when its flags equal the mask; otherwise one shared bit is
// enough. For a mask of two bits, a container with just one of them is rebuilt in the first case
// and skipped in the second. The link to the next container is read after the rebuild, so the
// container must stay in the chain.
void RebuildFileContainers(ULONG skipWhenFlags, bool exactly) {
    for (TextureContainer* c = FirstTextureContainer(); c; c = c->next) {
        if (c->source != TEXSRC_FILE) continue;
        if (exactly ? c->flags == skipWhenFlags : (c->flags & skipWhenFlags) != 0) continue;
        InvalidateContainer(c);
        RestoreContainer(c);
    }
}

void ShowByIndex(int argc, char** argv) {
    g_shownIndex = Int(argv[0]);
    // Optional arguments fall back to level -1 and time 10000. argv[0] is read without a check, so
    // the caller must have made sure of one argument.
    const int level = argc >= 2 ? Int(argv[1]) : -1;
    const int time = argc >= 3 ? Int(argv[2]) : 10000;
    zar3DAPI_ShowTexture(TextureAt(g_shownIndex), level, time);
}

// Next and previous go through the console like a typed command would.
void ShowStep(int step) {
    // With nothing shown yet the step starts from 1, so next asks for 2 if there are that many
    // containers, and previous stays at 1.
    const int from = g_shownIndex == -1 ? 1 : g_shownIndex;
    int index = from + step;
    if (step < 0 && index < 1) index = 1;
    // Past either end the index stays put: with five containers and 5 shown, next computes 6 and
    // asks for 5 again.
    if (step > 0 && index > TextureContainerCount()) index = from;
    char line[64];
    std::snprintf(line, sizeof(line), "3dapi:showtexture %ld", (long)index);
    // g_shownIndex is not changed here; it moves when the command arrives at ShowByIndex.
    zarConsole_ExecuteString(line);
}

void ChangeFile(const char* file, const char* newFile) {
    void* texture = zar3DAPI_FindTextureByFile(file);
    if (!texture) {
        zarConsole_UrgentPrint("Texture not found: '%s'", file);
        return;
    }
    if (zar3DAPI_ChangeTextureFile(texture, newFile) >= 0) zarConsole_Print("%s", "Texture file changed OK");
    else zarConsole_UrgentPrint("%s", "Texture file changing failed");
}

}  // namespace

namespace qz::render {

int ShownTextureIndex() { return g_shownIndex; }
void ResetShownTextureIndex() { g_shownIndex = -1; }

void PrintTextureList(bool recentOnly) {
    zarConsole_Print("%s", "\n3DAPI Textures:");
    // Read once, so that the ages in one report are measured from the same moment.
    const ULONG now = zarTimer_GetSystemTick();
    int lines[4] = {}, total = 0;
    ULONG kilobytes[4] = {}, totalKilobytes = 0;
    for (TextureContainer* c = FirstTextureContainer(); c; c = c->next) {
        // Unsigned subtraction gives the right age across a wrap of the tick counter: with 32-bit
        // ticks, now 5 and last access 0xFFFFFFFB make 10.
        const ULONG age = now - c->lastAccess;
        if (recentOnly && age >= 1000) continue;
        // Counts the printed lines. In the recent-only list skipped containers take no number, so
        // a number there can differ from the index the other commands expect.
        ++total;
        char name[13], real[32], requested[32];
        ShortName(c->name, name);
        const char kind = c->source == TEXSRC_FILE ? 'F' : c->source == TEXSRC_RESOURCE ? 'R' : 'M';
        const int levels = c->texture ? (int)c->texture->GetLevelCount() : 0;
        const int lod = c->texture ? (int)c->texture->GetLOD() : 0;
        // Held at 999 so that a long unused texture does not widen the column.
        const ULONG seconds = age / 1000 > 999 ? 999 : age / 1000;
        const ULONG size = Kilobytes(c);
        zarConsole_Print("\n    %3d: %-12s %c [%d:%d] %4ds %4dx%4d \t%8s/%8s %4dKB", total, name, kind, levels, lod,
                         (int)seconds, (int)c->width, (int)c->height, FormatName(c->realFormat, real),
                         FormatName(c->reqFormat, requested), (int)size);
        if (!c->enabled) zarConsole_Print("%s", " disabled");
        // A source outside the known range is counted in slot 0, which keeps the index inside the
        // arrays. The totals still include it.
        const int source = c->source >= TEXSRC_FILE && c->source <= TEXSRC_MANUAL ? (int)c->source : 0;
        ++lines[source];
        kilobytes[source] += size;
        totalKilobytes += size;
    }
    zarConsole_Print("%s", "\n----------------------");
    zarConsole_Print("\nFrom File:     %4d %4dKB", lines[TEXSRC_FILE], (int)kilobytes[TEXSRC_FILE]);
    zarConsole_Print("\nFrom Resource: %4d %4dKB", lines[TEXSRC_RESOURCE], (int)kilobytes[TEXSRC_RESOURCE]);
    zarConsole_Print("\nFrom Manual:   %4d %4dKB", lines[TEXSRC_MANUAL], (int)kilobytes[TEXSRC_MANUAL]);
    zarConsole_Print("\nTotal:         %4d %4dKB", total, (int)totalKilobytes);
}

void PrintTextureDetails(int index) {
    const TextureContainer* c = TextureAt(index);
    if (!c) {
        zarConsole_Print("%s", "\nwrong texture index");
        return;
    }
    // The text buffer is shared by the format lines, which works because each print call uses it
    // once and is done with it before the next.
    char text[32], resName[16], resType[16];
    zarConsole_Print("%s", "\ndetailed texture containr info:");
    zarConsole_Print("\nsource     = %s", SourceName(c->source));
    zarConsole_Print("\ntype       = %s", TypeName(c->type));
    zarConsole_Print("\nmodule     = 0x%08x", Hex32(c->module));
    zarConsole_Print("\nresname    = %s", ResourceText(c->resName, resName));
    zarConsole_Print("\nrestype    = %s", ResourceText(c->resType, resType));
    zarConsole_Print("\ntexture    = 0x%08x", Hex32(c->texture));
    zarConsole_Print("\nreq. fmt   = %s", FormatName(c->reqFormat, text));
    zarConsole_Print("\nreal fmt   = %s", FormatName(c->realFormat, text));
    zarConsole_Print("\nexact fmt  = %d", c->exact);
    zarConsole_Print("\nresolution = %d x %d", (int)c->width, (int)c->height);
    zarConsole_Print("\nmipmaps    = %d", c->hasMipmaps);
    zarConsole_Print("\nrefcount   = %ld", (long)c->refCount);
    zarConsole_Print("\nmemory     = 0x%08x", Hex32(c->memory));
    zarConsole_Print("\npitch      = %ld", (long)c->pitch);
    zarConsole_Print("\nlast access= %ld", (long)(LONG)c->lastAccess);
    zarConsole_Print("\nfade       = %d", c->fade);
    zarConsole_Print("\nmult, pow  = %.2f %.2f", c->fadeMult, c->fadePow);
    zarConsole_Print("\nbias       = %d", c->fadeBias);
    zarConsole_Print("\nadjust     = %d", c->adjust);
    zarConsole_Print("\nadjusted   = %d", c->adjusted);
    zarConsole_Print("\nbr, ct, gm = %.2f %.2f %.2f", c->brightness, c->contrast, c->gamma);
    zarConsole_Print("\nenabled    = %d", c->enabled);
    zarConsole_Print("\nsize       = %ld", (long)c->sizeLevel);
    zarConsole_Print("\nflags      = 0x%08x", (unsigned)c->flags);
    // A container may exist without a device texture; its own fields are printed by now, and the
    // rest needs the texture.
    if (!c->texture) return;
    zarConsole_Print("%s", "\ndetailed texture surface info:");
    zarConsole_Print("\nlevel cnt  = %d", (int)c->texture->GetLevelCount());
    D3DSURFACE_DESC desc;
    if (LevelDesc(c, 0, &desc) < 0) return;
    zarConsole_Print("\nformat     = %s", FormatName(desc.Format, text));
    zarConsole_Print("\ntype       = %s", ResourceTypeName(desc.Type));
    zarConsole_Print("\nusage      = 0x%x", (unsigned)desc.Usage);
    zarConsole_Print("\npool       = %ld", (long)desc.Pool);
    zarConsole_Print("\nsize       = %ld", (long)desc.Size);
    zarConsole_Print("\nmsampletype= %ld", (long)desc.MultiSampleType);
    zarConsole_Print("\nresolution = %ld x %ld", (long)desc.Width, (long)desc.Height);
}

LONG TextureCommand(ULONG id, int argc, char** argv) {
    static char empty[1] = "";
    static char* noArgs[16] = {empty, empty, empty, empty, empty, empty, empty, empty,
                               empty, empty, empty, empty, empty, empty, empty, empty};
    // A missing argument array counts as no arguments, whatever argc says, and is replaced by
    // empty strings so that argv still points at readable text.
    if (!argv) {
        argv = noArgs;
        argc = 0;
    }
    if (argc < 0) argc = 0;
    // Arguments a command needs; the console's argument counts normally see to it.
    auto needs = [argc](int n) { return argc >= n; };
    switch (id) {
        case 6010: PrintTextureList(false); break;
        case 6030: PrintTextureList(true); break;
        case 6033:
            if (needs(1)) PrintTextureDetails(Int(argv[0]));
            break;
        case 6013:
            // The counts are set before the two passes, and the textures must be invalidated
            // before they are restored.
            SetRestoringCounts(TextureContainerCount(), 0);
            zar3DAPI_InvalidateTextures();
            zar3DAPI_RestoreTextures();
            break;
        // Passes over containers whose flags are exactly these two; one that has just one of them,
        // or a further flag, is rebuilt.
        case 6032: RebuildFileContainers(TEXFLAG_FULLSIZE | TEXFLAG_KEEPFORMAT, true); break;
        case 6014:
            if (needs(1)) SetForceCompressed(Int(argv[0]));
            break;
        case 6015:
            if (needs(1)) SetForce16bit(Int(argv[0]));
            break;
        case 6028:
            // Without an argument the command changes nothing and just prints the current setting.
            if (argc >= 1) SetMipMapsSetting(Int(argv[0]));
            zarConsole_Print("MipMaps = %d", MipMapsSetting());
            break;
        case 6029:
            if (argc >= 1) SetTextureSizeLevel(Int(argv[0]));
            // Runs after the new size level is set, so the rebuild works under it. Containers with
            // the full-size flag are left alone, and without a nonzero second argument nothing is
            // reloaded here.
            if (argc >= 2 && Int(argv[1]) != 0) RebuildFileContainers(TEXFLAG_FULLSIZE, false);
            zarConsole_Print("Texture size = %d", zar3DAPI_GetTextureSize());
            break;
        case 6031:
            if (IDirect3DDevice8* device = Device())
                zarConsole_Print("Free texture memory = %ld", (long)(device->GetAvailableTextureMem() / 1024));
            break;
        case 6016:
            if (needs(1)) ShowByIndex(argc, argv);
            break;
        case 6021: ShowStep(-1); break;
        case 6022: ShowStep(+1); break;
        case 6025:
            if (!needs(2)) break;
            if (TextureContainer* c = TextureAt(Int(argv[0]))) {
                const int enable = Int(argv[1]);
                zar3DAPI_EnableTexture(c, enable);
                zarConsole_Print("\nTexture %d %s", Int(argv[0]), enable ? "enabled" : "disabled");
            } else {
                zarConsole_Print("%s", "\nInvalid texture index");
            }
            break;
        case 6020:
            if (!needs(2)) break;
            if (TextureContainer* c = TextureAt(Int(argv[0]))) zar3DAPI_SetTextureLOD(c, (ULONG)Int(argv[1]));
            else zarConsole_Print("%s", "\nError: invalid texture index");
            break;
        case 6017:
            if (!needs(2)) break;
            if (TextureContainer* c = TextureAt(Int(argv[0])))
                zarConsole_Print("%s", zar3DAPI_ChangeTextureFormat(c, argv[1]) >= 0 ? "\nFormat changed OK!"
                                                                                     : "\nFormat changing failed");
            else zarConsole_Print("%s", "\nError: invalid texture index");
            break;
        case 6019:
            if (!needs(1)) break;
            // Missing arguments fall back to a multiplier of 1.32 and a power of 1. The bias of -1
            // makes FadeContainerMipMaps leave level 0 as it is and shift no greys, and the null
            // pointers mean the target colour is not wanted back.
            if (TextureContainer* c = TextureAt(Int(argv[0])))
                zar3DAPI_FadeMipMaps(c, argc >= 2 ? Float(argv[1]) : 1.32f, argc >= 3 ? Float(argv[2]) : 1.0f,
                                     nullptr, nullptr, nullptr, -1);
            else zarConsole_Print("%s", "\nError: invalid texture index");
            break;
        case 6027:
            if (needs(2)) ChangeFile(argv[0], argv[1]);
            break;
        default: break;
    }
    // Unknown ids and commands with too few arguments end here too, without a message.
    return 0;
}

}  // namespace qz::render
