// qz_demo: runs the kernel the way a game or a tool does. The kernel makes its own window
// (a real one when a display exists, headless otherwise), the host installs its render and
// update routines and decides what closing the window means. The back-quote key opens the
// console (headless runs type one line into it themselves).
//
//   qz_demo [--frames N] [--headless | --window]
//
// Without --frames the demo runs until the window is closed (or Escape); headless, where no
// one can close it, it stops after a few hundred frames. After shut-down it reports what is
// still registered with the memory tracker, and exits 1 when the kernel left a block behind.
#include <qz/qzKernel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kHeadlessFrames = 300;

long g_frameLimit = 0;  // 0: until closed
long g_frames = 0;

// ---- the console: the back-quote key opens and closes it. Headless, where nobody types,
// the demo opens it, types a line and closes it again through the window's messages.
long g_consoleLines = 0;

LONG DemoCommand(ULONG, int, char**) {
    ++g_consoleLines;
    zarConsole_Print("Hello from the demo's own command.\n");
    return 0;
}

void SetUpConsole() {
    zarConsole_RegisterCommand("Demo", "Hello", 0, DemoCommand, 0, 0, 0);
    zarConsole_Bind(VK_F2, "Demo:Hello", 0);
    zarConsole_Print("qz_demo: ` opens the console; try \"Demo:Hello\" or \"?\"; F2 is bound to it.\n");
}

void PressKey(int key) {
    qzPlatform_KeyEvent(key, TRUE);
    qzPlatform_KeyEvent(key, FALSE);
}

void ScriptConsole(long frame) {
    if (frame == 30) PressKey(VK_OEM_3);
    if (frame == 31) {
        for (const char* c = "Demo:Hello"; *c; ++c) PostMessage(zarKernel_GetWindow(), WM_CHAR, (WPARAM)*c, 0);
        PressKey(VK_RETURN);
    }
    if (frame == 60) PressKey(VK_OEM_3);
}

bool g_scripted = false;

void Update(int) {
    ++g_frames;
    if (g_scripted) ScriptConsole(g_frames);
    if (g_frameLimit > 0 && g_frames >= g_frameLimit) zarKernel_BreakMainLoop();
}

// A few lit shapes standing on the grid; the kernel's camera orbits them with the left button,
// dollies with the right and pans with the middle one (or both). Light 0 is the camera's
// directional light.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};
constexpr ULONG kLitFormat = D3DFVF_XYZ | D3DFVF_NORMAL;

// A unit cube (-1..1) as 36 vertices, front faces clockwise as the default culling wants.
const LitVertex* UnitCube() {
    static LitVertex cube[36];
    static bool built = false;
    if (built) return cube;
    const float axes[6][3][3] = {
        // normal, u, v with u x v = normal
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    const float corners[6][2] = {{-1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    int k = 0;
    for (const auto& face : axes)
        for (const auto& c : corners) {
            LitVertex& v = cube[k++];
            v.x = face[0][0] + c[0] * face[1][0] + c[1] * face[2][0];
            v.y = face[0][1] + c[0] * face[1][1] + c[1] * face[2][1];
            v.z = face[0][2] + c[0] * face[1][2] + c[1] * face[2][2];
            v.nx = face[0][0];
            v.ny = face[0][1];
            v.nz = face[0][2];
        }
    built = true;
    return cube;
}

void DrawLitScene() {
    struct Shape {
        float x, z, width, height, depth, spin;
        float r, g, b;
    };
    static const Shape kShapes[] = {
        {0, 0, 40, 40, 40, 0.0f, 0.9f, 0.3f, 0.2f},
        {120, -60, 25, 80, 25, 0.6f, 0.2f, 0.6f, 0.9f},
        {-110, 90, 60, 15, 35, 0.3f, 0.3f, 0.8f, 0.3f},
        {-60, -140, 20, 20, 20, 0.9f, 0.9f, 0.8f, 0.2f},
    };
    zar3DAPI_SetLightingEnabled(1);
    zar3DAPI_SetNormalizeNormalsEnabled(1);  // the shapes are scaled
    zar3DAPI_SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    for (const Shape& s : kShapes) {
        D3DMATERIAL8 material = {};
        material.Diffuse = {s.r, s.g, s.b, 1};
        material.Ambient = {s.r, s.g, s.b, 1};
        zar3DAPI_SetMaterial(&material);
        D3DXMATRIX scale, turn, move, world;
        D3DXMatrixScaling(&scale, s.width / 2, s.height / 2, s.depth / 2);
        D3DXMatrixRotationY(&turn, s.spin + (float)g_frames * 0.005f);
        D3DXMatrixTranslation(&move, s.x, s.height / 2, s.z);  // standing on the grid
        world = scale * turn * move;
        zar3DAPI_SetTransform(D3DTS_WORLD, &world);
        zar3DAPI_DrawPrimitive(D3DPT_TRIANGLELIST, kLitFormat, (void*)UnitCube(), 36);
    }
    // The grid of the next frame is drawn in world space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    zar3DAPI_SetTransform(D3DTS_WORLD, &identity);
    zar3DAPI_SetNormalizeNormalsEnabled(0);
    zar3DAPI_SetLightingEnabled(0);
}

// Spheres and a hemisphere with levels of detail beside the lit shapes: each picks a coarser
// tessellation the farther the camera is (dolly out to watch them simplify).
struct LodSphere {
    void* shape;
    float x, y, z;
    ULONG colour;
};
LodSphere g_spheres[4] = {};

void CreateShapes() {
    const struct {
        float radius;
        int segments;
        ULONG flags;
        float x, y, z;
        ULONG colour;
    } kSpheres[] = {
        {20, 32, 0, 200, 20, 80, 0xFFE0A040},
        {15, 24, 0, 60, 15, 150, 0xFF40A0E0},
        {30, 16, ZARSHAPE_HEMISPHERE, 130, 0, 170, 0xFF80E080},
        {10, 32, ZARSHAPE_SINGLELOD, -20, 10, 220, 0xFFE04080},
    };
    int i = 0;
    for (const auto& s : kSpheres) {
        LodSphere& sphere = g_spheres[i++];
        zarShape_CreateSphere(s.radius, s.segments, s.colour, s.flags, &sphere.shape);
        sphere.x = s.x;
        sphere.y = s.y;
        sphere.z = s.z;
        sphere.colour = s.colour;
    }
}

// A few of the editing views' debug shapes: a cage around the first sphere, a translucent
// ellipsoid and cylinder, a turning diamond, and a light marker with its axes.
void DrawDebugShapes() {
    const LodSphere& first = g_spheres[0];
    const D3DXVECTOR3 cageLo = {first.x - 22, first.y - 22, first.z - 22};
    const D3DXVECTOR3 cageHi = {first.x + 22, first.y + 22, first.z + 22};
    GLPort_RenderCage((void*)&cageLo, (void*)&cageHi, 0xFFFFFF80);
    zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
    zar3DAPI_SetAlphaBlendEnabled(1);
    const D3DXVECTOR3 ballLo = {90, 0, 100}, ballHi = {140, 30, 140};
    GLPort_RenderSolidEllipsoid((void*)&ballLo, (void*)&ballHi, 16, 0x80FF6040);
    const D3DXVECTOR3 postLo = {-60, 0, 180}, postHi = {-40, 60, 200};
    GLPort_RenderSolidCylinder((void*)&postLo, (void*)&postHi, 12, 0x8040C0FF);
    zar3DAPI_SetAlphaBlendEnabled(0);
    const D3DXVECTOR3 centre = {60, 60, 40};
    GLPort_RenderDiamond((void*)&centre, 14, (float)g_frames * 0.02f, 0xFFFFFFFF);
    D3DXMATRIX light;
    D3DXMatrixTranslation(&light, -10, 45, 60);
    const D3DXVECTOR3 radii = {15, 15, 15}, axes = {12, 12, 12};
    GLPort_RenderOmni((void*)&radii, 24, 0, 0xFFFFE040, &light);
    GLPort_RenderCoordsAxises((void*)&axes, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, &light);
}

void DrawShapes() {
    zar3DAPI_PushShading(0);
    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    zar3DAPI_SetFillMode(D3DFILL_WIREFRAME);  // the tessellation is what there is to see
    for (const LodSphere& s : g_spheres) {
        if (!s.shape) continue;
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, s.x, s.y, s.z);
        zar3DAPI_SetTransform(D3DTS_WORLD, &world);
        zarShape_SelectShape(s.shape);
        zarShape_RenderShape();
    }
    zar3DAPI_SetFillMode(D3DFILL_SOLID);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    zar3DAPI_SetTransform(D3DTS_WORLD, &identity);
    DrawDebugShapes();
    zar3DAPI_PopShading(0);
}

// GLPort: a lit, textured panel given vertex by vertex, framed by a line loop with a small
// quad at each corner. The panel stands on the grid beside the lit shapes.
void* g_panelTexture = nullptr;

void CreatePanelTexture() {
    DWORD texels[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) texels[y * 32 + x] = ((x / 8 + y / 8) & 1) ? 0xFFF0F0F0 : 0xFF3070C0;
    zar3DAPI_CreateTextureFromMemory(32, 32, "a8r8g8b8", 1, &g_panelTexture, 0, "a8r8g8b8", texels, 32 * 4);
}

void DrawGLPortPanel() {
    // The panel's plane faces the camera's start position: a point at (u, v) on it is the
    // centre plus u along the plane's right and v up, lifted by `lift` towards the camera.
    const float cx = -40, cz = 60, rx = 0.8f, rz = -0.6f, nx = -0.6f, nz = -0.8f;
    const auto vertex = [&](float u, float v, float lift) {
        GLPort_Vertex(cx + u * rx + lift * nx, v, cz + u * rz + lift * nz, 1);
    };
    zar3DAPI_PushShading(0);
    D3DMATERIAL8 white = {};
    white.Diffuse = white.Ambient = {1, 1, 1, 1};
    zar3DAPI_SetMaterial(&white);
    zar3DAPI_SetTexture(0, g_panelTexture);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    GLPort_SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);  // lit
    GLPort_Normal(nx, 0, nz);
    GLPort_BeginPrimitive(GLPORT_QUADS);  // around the edge, clockwise as the camera sees it
    GLPort_TexCoords1(0, 0, 0, 0), vertex(-25, 50, 0);
    GLPort_TexCoords1(2, 0, 0, 0), vertex(25, 50, 0);
    GLPort_TexCoords1(2, 2, 0, 0), vertex(25, 0, 0);
    GLPort_TexCoords1(0, 2, 0, 0), vertex(-25, 0, 0);
    GLPort_EndPrimitive();

    zar3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG1);
    GLPort_SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);  // unlit, untextured
    zar3DAPI_SetCullMode(D3DCULL_NONE);
    GLPort_Diffuse(0xFFFFD040);
    GLPort_BeginPrimitive(GLPORT_LINELOOP);
    vertex(-30, 55, 0.5f);
    vertex(30, 55, 0.5f);
    vertex(30, 1, 0.5f);
    vertex(-30, 1, 0.5f);
    GLPort_EndPrimitive();
    const float corners[4][2] = {{-30, 55}, {30, 55}, {30, 1}, {-30, 1}};
    const ULONG colours[4] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040};
    GLPort_BeginPrimitive(GLPORT_QUADS);
    for (int i = 0; i < 4; ++i) {
        const float u = corners[i][0], v = corners[i][1], h = 3;
        GLPort_Diffuse(colours[i]);
        vertex(u - h, v + h, 1);
        vertex(u + h, v + h, 1);
        vertex(u + h, v - h, 1);
        vertex(u - h, v - h, 1);
    }
    GLPort_EndPrimitive();
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_PopShading(0);
}

// The kernel draws its own arrow at the mouse through GLPort (the system pointer is hidden over
// the window while it does). Headless, the pointer is put in the window so that it shows.
void UseKernelCursorArrow(bool headless) {
    zarKernel_SetupCursorRenderer(nullptr, nullptr);  // the built-in arrow
    zarKernel_ShowCursor(1);
    if (headless) {
        POINT at = {520, 380};
        ClientToScreen(zarKernel_GetWindow(), &at);
        qzPlatform_MouseMove(at.x, at.y);
    }
}

void Render(int paused) {
    // A slow colour cycle, so that a running frame loop is visible at a glance.
    const float t = (float)g_frames * 0.02f;
    const auto channel = [](float v) { return (ULONG)(40.0f + 40.0f * (0.5f + 0.5f * std::sin(v))); };
    zarKernel_SetBackgroundColor(0xFF000000 | channel(t) << 16 | channel(t + 2.0f) << 8 |
                                 channel(t + 4.0f));
    zarKernel_DefaultRenderRoutine(paused);
    char line[64];
    snprintf(line, sizeof line, "qz_demo frame %ld%s", g_frames, paused ? " (paused)" : "");
    zarKernel_DrawDebugText(0.01f, 0.03f, 0xFFFFFFFF, line);
    DrawLitScene();
    DrawShapes();
    DrawGLPortPanel();
}

// The performance monitor: the demo's scene is timed with a key of its own, and the monitor
// shows it with the frame time, as a graph and as text lines with percentages.
int g_sceneKey = -1;

void ShowMonitor() {
    if (g_sceneKey < 0) g_sceneKey = zarTune_CreateKey("DemoScene");
    zarConsole_ExecuteString("Tune:Show 1; Tune:Graph 1; Tune:Precents 1");
}

void TimedRender(int paused) {
    const double start = zarTimer_GetSystemMicroSeconds();
    Render(paused);
    if (zarTuneKey* key = zarTune_GetKeyStruct(g_sceneKey)) {
        key->time += zarTimer_GetSystemMicroSeconds() - start;
        ++key->calls;
    }
}

// The kernel's debug overlay: the frame rate, refreshed twice a second, and the frame's
// timings, top right.
void ShowFrameRate() { zarConsole_ExecuteString("Kernel:ShowFPS 1"); }

void KeyDown(HWND, int key) {
    if (key == VK_ESCAPE) zarKernel_BreakMainLoop();
}

// The kernel swallows WM_CLOSE; for this host closing the window ends the run.
LRESULT Cascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        zarKernel_BreakMainLoop();
        return 0;
    }
    return zarKernel_DefaultWndProcCascade(window, msg, wParam, lParam);
}

// What is still registered with the memory tracker after shut-down, by owner. The kernel's
// modules register under "zarKernel\..." and must have let go of everything. Console
// variables are kept for the process by design (a later start-up finds them again), so
// their value storage, kept by the typed-value module, stays registered.
constexpr const char* kKernelModules = "zarKernel\\";
constexpr const char* kVariableStorage = "zarUtils\\zarParam";

struct Group {
    ULONG blocks = 0;
    ULONG bytes = 0;
};
struct Survivors {
    Group kernel, variables, other;
};

void CountBlock(void*, char* file, int line, char* comment, ULONG bytes, int, void* context) {
    auto* survivors = static_cast<Survivors*>(context);
    Group* group = &survivors->other;
    if (file && std::strncmp(file, kKernelModules, std::strlen(kKernelModules)) == 0)
        group = &survivors->kernel;
    else if (file && std::strcmp(file, kVariableStorage) == 0)
        group = &survivors->variables;
    ++group->blocks;
    group->bytes += bytes;
    // Anything but the variables' storage is a leak worth naming.
    if (group != &survivors->variables)
        printf("qz_demo:     leaked: %s(%d): %u bytes%s%s\n", file ? file : "?", line,
               (unsigned)bytes, comment && *comment ? " " : "", comment ? comment : "");
}

int Usage() {
    fprintf(stderr, "usage: qz_demo [--frames N] [--headless | --window]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int backend = QZ_BACKEND_DEFAULT;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            g_frameLimit = std::strtol(argv[++i], &end, 10);
            if (!end || *end || g_frameLimit <= 0) return Usage();
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            backend = QZ_BACKEND_HEADLESS;
        } else if (std::strcmp(argv[i], "--window") == 0) {
            backend = QZ_BACKEND_WINDOW;
        } else {
            return Usage();
        }
    }
    qzPlatform_SetBackend(backend);

    const LONG hr = zarKernel_Initialize(nullptr, ZARKERNEL_CONSOLE);
    if (hr < 0) {
        fprintf(stderr, "qz_demo: the kernel did not start (0x%08X)\n", (unsigned)hr);
        return 1;
    }
    const bool headless = qzPlatform_GetBackend() == QZ_BACKEND_HEADLESS;
    if (headless && g_frameLimit == 0) g_frameLimit = kHeadlessFrames;

    CreateShapes();
    CreatePanelTexture();
    UseKernelCursorArrow(headless);
    zarKernel_SetRenderRoutine(TimedRender);
    ShowMonitor();
    ShowFrameRate();
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetKeyDownRoutine(KeyDown);
    zarKernel_SetWndProcCascade(Cascade);
    SetUpConsole();
    g_scripted = headless;

    printf("qz_demo: %s backend, %s\n", headless ? "headless" : "window",
           g_frameLimit ? "running a fixed number of frames" : "close the window to stop");
    zarKernel_MainLoop();
    zarShape_Finalize();  // the shapes' levels are the render API's: they go before it does
    zar3DAPI_DestroyTexture(&g_panelTexture);
    const LONG finalized = zarKernel_Finalize();

    printf("qz_demo: %ld frames\n", g_frames);
    printf("qz_demo: console lines run: %ld\n", g_consoleLines);
    ULONG blocks = 0, bytes = 0;
    zarMemLeak_GetStats(&blocks, &bytes);
    printf("qz_demo: live blocks after shut-down: %u (%u bytes), of which\n", (unsigned)blocks,
           (unsigned)bytes);
    Survivors survivors;
    zarMemLeak_EnumBlocks(CountBlock, &survivors);
    printf("qz_demo:   live kernel blocks after shut-down: %u (%u bytes)\n",
           (unsigned)survivors.kernel.blocks, (unsigned)survivors.kernel.bytes);
    printf("qz_demo:   console-variable storage, kept for the process: %u blocks (%u bytes)\n",
           (unsigned)survivors.variables.blocks, (unsigned)survivors.variables.bytes);
    printf("qz_demo:   other live blocks: %u (%u bytes)\n", (unsigned)survivors.other.blocks,
           (unsigned)survivors.other.bytes);
    if (finalized < 0) {
        fprintf(stderr, "qz_demo: the kernel did not shut down (0x%08X)\n", (unsigned)finalized);
        return 1;
    }
    return survivors.kernel.blocks == 0 && survivors.other.blocks == 0 ? 0 : 1;
}
