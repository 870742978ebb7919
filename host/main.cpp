// qz_demo: runs the kernel the way a game or a tool does, and shows what it can do. The
// kernel makes its own window (a real one when a display exists, headless otherwise); the
// demo installs its routines, decides what closing the window means and draws a lit,
// textured, turning crate through the primitive manager among a few lit shapes on the grid.
// The kernel's camera orbits them with the left button, dollies with the right and pans
// with the middle one (or both); light 0 is the camera's directional light.
//
// The showcase is a list of pieces (kPieces below), each a few functions: what it does at
// start-up, per frame, inside the scene, on a key and at shut-down. A new feature of the
// kernel joins the demo as one more piece.
//
// After shut-down the demo reports what is still registered with the memory tracker, and
// exits 1 when the kernel left a block behind.
#include <qz/qzKernel.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

namespace {

constexpr const char* kTitle = "qzKernel demo";
constexpr long kHeadlessFrames = 300;

struct Options {
    long frames = 0;  // 0: until closed
    const char* screenshot = nullptr;
    int backend = QZ_BACKEND_DEFAULT;
};

Options g_options;
long g_frames = 0;
std::string g_dataFolder;  // the demo's own files, in the kernel's drive form, ending in "\"

IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }

// ---------------------------------------------------------------------------------------
// Piece: the turning crate. A cube of 24 vertices (a normal and texture coordinates per
// face) and 36 indices made once through the primitive manager, which keeps a copy and
// rebuilds it after a device loss; the texture comes from crate.png in the demo's data.

struct CrateVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr ULONG kCrateFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

void* g_crate = nullptr;
void* g_crateTexture = nullptr;
float g_angle = 0.0f;
zarVariable* g_spin = nullptr;       // radians per second of game time
zarVariable* g_lightColor = nullptr;

bool StartCrate() {
    CrateVertex vertices[24];
    unsigned short indices[36];
    // Each face: its normal n and two axes (s, t) spanning it, as seen from outside
    // (s x t = n, so the corners run clockwise: front faces in Direct3D).
    const float faces[6][9] = {
        {0, 0, -1, 1, 0, 0, 0, -1, 0}, {0, 0, 1, -1, 0, 0, 0, -1, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0},
        {-1, 0, 0, 0, 0, -1, 0, -1, 0}, {0, 1, 0, 1, 0, 0, 0, 0, -1}, {0, -1, 0, 1, 0, 0, 0, 0, 1},
    };
    for (int f = 0; f < 6; ++f) {
        const float* n = faces[f];
        const float* s = n + 3;
        const float* t = n + 6;
        for (int c = 0; c < 4; ++c) {
            const float u = (c == 1 || c == 2) ? 1.0f : 0.0f, v = c >= 2 ? 1.0f : 0.0f;
            const float a = u * 2 - 1, b = v * 2 - 1;
            vertices[f * 4 + c] = {n[0] + a * s[0] + b * t[0], n[1] + a * s[1] + b * t[1],
                                   n[2] + a * s[2] + b * t[2], n[0], n[1], n[2], u, v};
        }
        // Clockwise seen from outside: Direct3D's front faces.
        const unsigned short base = (unsigned short)(f * 4);
        const unsigned short quad[6] = {base, (unsigned short)(base + 1), (unsigned short)(base + 2), base,
                                        (unsigned short)(base + 2), (unsigned short)(base + 3)};
        std::memcpy(&indices[f * 6], quad, sizeof quad);
    }
    zar3DAPI_CreateIndexedPrimitive("demo crate", D3DPT_TRIANGLELIST, kCrateFvf, vertices, 24, 0, indices, 36, 0,
                                    0, &g_crate);
    if (!g_crate) {
        fprintf(stderr, "qz_demo: the crate could not be made\n");
        return false;
    }
    const std::string file = g_dataFolder + "crate.png";
    if (zar3DAPI_CreateTextureFromFile(file.c_str(), nullptr, &g_crateTexture, 0, 0) != 0 || !g_crateTexture)
        fprintf(stderr, "qz_demo: no texture from %s; the crate stays plain\n", file.c_str());
    else
        printf("qz_demo: texture %s\n", file.c_str());
    g_spin = zarConsole_GetVar("demo_spin", PARAM_FLOAT, "0.6", nullptr);
    g_lightColor = zarConsole_GetVar("demo_light", PARAM_COLOR, "255 255 255 255", nullptr);  // the crate's tint
    return true;
}

void UpdateCrate(float seconds) {
    if (g_spin) g_angle += g_spin->GetFloat() * seconds;
}

void RenderCrate() {
    // 40 units wide, standing on the grid at the origin, turning about its vertical axis.
    D3DXMATRIX scale, turn, move, world;
    D3DXMatrixScaling(&scale, 20, 20, 20);
    D3DXMatrixRotationY(&turn, g_angle);
    D3DXMatrixTranslation(&move, 0, 20, 0);
    world = scale * turn * move;
    zar3DAPI_SetTransform(D3DTS_WORLD, &world);

    // Lit by the camera's light; the material takes the light colour of demo_light.
    const DWORD c = g_lightColor ? g_lightColor->GetColor() : 0xFFFFFFFF;
    const float r = ((c >> 16) & 255) / 255.0f, g = ((c >> 8) & 255) / 255.0f, b = (c & 255) / 255.0f;
    D3DMATERIAL8 material = {};
    material.Diffuse = {r, g, b, 1};
    material.Ambient = {r, g, b, 1};
    zar3DAPI_SetMaterial(&material);
    zar3DAPI_SetRenderState(D3DRS_AMBIENT, 0xFF686868);  // its shaded sides stay readable
    zar3DAPI_SetLightingEnabled(1);
    zar3DAPI_SetNormalizeNormalsEnabled(1);  // scaled
    // Texture times lit colour; trilinear filtering over the file's mip levels.
    zar3DAPI_SetTexture(0, g_crateTexture);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_SELECTARG2);
    zar3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    zar3DAPI_DrawPrimitive(g_crate);
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetNormalizeNormalsEnabled(0);
    zar3DAPI_SetLightingEnabled(0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    zar3DAPI_SetTransform(D3DTS_WORLD, &identity);
}

void StopCrate() {
    zar3DAPI_DestroyPrimitive(&g_crate);
    zar3DAPI_DestroyTexture(&g_crateTexture);
}

// ---------------------------------------------------------------------------------------
// Piece: a few lit shapes standing on the grid around the crate, for the camera to orbit.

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

void RenderShapes() {
    struct Shape {
        float x, z, width, height, depth, spin;
        float r, g, b;
    };
    static const Shape kShapes[] = {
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

// ---------------------------------------------------------------------------------------
// Piece: the demo's console commands (module "Demo"), a key bind, and the start-up script.
// The script (demo.cfg in the demo's data) runs through the console like lines typed there;
// console output is echoed to stdout.

enum : ULONG { kCmdSpin = 4096, kCmdLose, kCmdHello };
long g_loseFor = 0;        // frames left of a forced device loss
long g_consoleLines = 0;   // Demo:Hello calls

LONG DemoCommand(ULONG id, int argc, char** argv) {
    if (id == kCmdHello) {
        ++g_consoleLines;
        zarConsole_Print("Hello from the demo's own command.\n");
        return 0;
    }
    if (id == kCmdSpin) {
        zarConsole_ExecuteStringEx("cvars:set demo_spin %1", argv[0]);
        return 0;
    }
    if (id == kCmdLose) {
        const long frames = argc > 0 && argv[0][0] ? std::strtol(argv[0], nullptr, 10) : 60;
        if (frames <= 0 || g_loseFor > 0) return -1;
        if (FAILED(qzD3D_LoseDevice(nullptr))) return -1;
        g_loseFor = frames;
        zarConsole_Print("device lost for %ld frames\n", frames);
        return 0;
    }
    return -1;
}

int EchoConsole(char* text) {
    // Lines printed by the console start with their line break; keep stdout one line each.
    if (*text == '\n') ++text;
    if (*text) printf("console: %s%s", text, text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    return 1;
}

bool StartScript() {
    zarConsole_SetOutput(EchoConsole);
    zarConsole_RegisterCommand("Demo", "Hello", 0, DemoCommand, kCmdHello, 0, 0);
    zarConsole_RegisterCommand("Demo", "spin", 1, DemoCommand, kCmdSpin, 0, 0);
    zarConsole_RegisterCommand("Demo", "lose", 1, DemoCommand, kCmdLose, 1, 0);
    zarConsole_Bind(VK_F2, "Demo:Hello", 0);
    zarConsole_Print("qz_demo: ` opens the console; try \"Demo:Hello\" or \"?\"; F2 is bound to it.\n");
    const std::string script = g_dataFolder + "demo.cfg";
    if (zarConsole_ExecuteFile(script.c_str()) != 0) {
        fprintf(stderr, "qz_demo: the start-up script %s did not run\n", script.c_str());
        return true;  // the demo goes on without it
    }
    printf("qz_demo: ran %s\n", script.c_str());
    return true;
}

void StopScript() {
    zarConsole_UnregisterCommand("Demo");
    zarConsole_SetOutput(nullptr);
}

// ---------------------------------------------------------------------------------------
// Piece: typing into the console. Headless, where nobody types, the demo opens it, types a
// line and closes it again through the window's messages.

void PressKey(int key) {
    qzPlatform_KeyEvent(key, TRUE);
    qzPlatform_KeyEvent(key, FALSE);
}

void UpdateConsoleTyping(float) {
    if (qzPlatform_GetBackend() != QZ_BACKEND_HEADLESS) return;
    if (g_frames == 30) PressKey(VK_OEM_3);
    if (g_frames == 31) {
        for (const char* c = "Demo:Hello"; *c; ++c) PostMessage(zarKernel_GetWindow(), WM_CHAR, (WPARAM)*c, 0);
        PressKey(VK_RETURN);
    }
    if (g_frames == 60) PressKey(VK_OEM_3);
}

// ---------------------------------------------------------------------------------------
// Piece: spheres and a hemisphere with levels of detail beside the lit shapes: each picks a
// coarser tessellation the farther the camera is (dolly out to watch them simplify).

struct LodSphere {
    void* shape;
    float x, y, z;
    ULONG colour;
};
LodSphere g_spheres[4] = {};

bool StartSpheres() {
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
    return true;
}

void RenderSpheres() {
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
    zar3DAPI_PopShading(0);
}

// A few of the editing views' debug shapes: a cage around the first sphere, a translucent
// ellipsoid and cylinder, a turning diamond, and a light marker with its axes.
void RenderDebugShapes() {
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

// The shapes' levels are the render API's: they go before it does.
void StopSpheres() { zarShape_Finalize(); }

// ---------------------------------------------------------------------------------------
// Piece: device loss on a key. F3 loses the device for a second: the kernel drops every
// device object, draws its restoring screen while it rebuilds them, and the same picture
// returns.

bool KeyDeviceLoss(int key) {
    if (key != VK_F3) return false;
    zarConsole_ExecuteString("Demo:lose 60");
    return true;
}

void UpdateDeviceLoss(float) {
    if (g_loseFor > 0 && --g_loseFor == 0) {
        qzD3D_EndDeviceLoss(nullptr);
        printf("qz_demo: device loss over, restoring\n");
    }
}

// ---------------------------------------------------------------------------------------
// Piece: the window: the demo's own title with the frames per second, once a second, and
// the background colour the kernel clears to.

ULONG g_fpsStart = 0;
long g_fpsFrames = 0;

bool StartTitle() {
    SetWindowText(zarKernel_GetWindow(), kTitle);
    zarKernel_SetBackgroundColor(0xFF1C2430);
    g_fpsStart = zarTimer_GetSystemMilliSeconds();
    return true;
}

void UpdateTitle(float) {
    ++g_fpsFrames;
    const ULONG now = zarTimer_GetSystemMilliSeconds();
    if (now - g_fpsStart < 1000) return;
    char title[96];
    snprintf(title, sizeof title, "%s - %.0f fps", kTitle, g_fpsFrames * 1000.0 / (double)(now - g_fpsStart));
    SetWindowText(zarKernel_GetWindow(), title);
    g_fpsStart = now;
    g_fpsFrames = 0;
}

// ---------------------------------------------------------------------------------------
// Piece: GLPort: a lit, textured panel given vertex by vertex, framed by a line loop with a
// small quad at each corner. The panel stands on the grid beside the lit shapes.

void* g_panelTexture = nullptr;

bool StartPanel() {
    DWORD texels[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) texels[y * 32 + x] = ((x / 8 + y / 8) & 1) ? 0xFFF0F0F0 : 0xFF3070C0;
    zar3DAPI_CreateTextureFromMemory(32, 32, "a8r8g8b8", 1, &g_panelTexture, 0, "a8r8g8b8", texels, 32 * 4);
    return true;
}

void RenderPanel() {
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

void StopPanel() { zar3DAPI_DestroyTexture(&g_panelTexture); }

// ---------------------------------------------------------------------------------------
// Piece: the kernel's own cursor arrow, drawn at the mouse through GLPort (the system pointer
// is hidden over the window while it does). Headless, the pointer is put in the window so
// that it shows.

bool StartCursor() {
    zarKernel_SetupCursorRenderer(nullptr, nullptr);  // the built-in arrow
    zarKernel_ShowCursor(1);
    if (qzPlatform_GetBackend() == QZ_BACKEND_HEADLESS) {
        POINT at = {520, 380};
        ClientToScreen(zarKernel_GetWindow(), &at);
        qzPlatform_MouseMove(at.x, at.y);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Piece: the performance monitor. The demo's scene is timed with a key of its own (in
// Render), and the monitor shows it with the frame time, as a graph and as text lines with
// percentages.

int g_sceneKey = -1;

bool StartMonitor() {
    g_sceneKey = zarTune_CreateKey("DemoScene");
    zarConsole_ExecuteString("Tune:Show 1; Tune:Graph 1; Tune:Precents 1");
    // The kernel's debug overlay: the frame rate, refreshed twice a second, and the frame's
    // timings, top right.
    zarConsole_ExecuteString("Kernel:ShowFPS 1");
    return true;
}

// The default render routine's text, and a line with the frame count below it.
int g_paused = 0;
void RenderStatus() {
    zarKernel_DefaultRenderRoutine(g_paused);
    char line[64];
    snprintf(line, sizeof line, "qz_demo frame %ld%s", g_frames, g_paused ? " (paused)" : "");
    zarKernel_DrawDebugText(0.01f, 0.03f, 0xFFFFFFFF, line);
}

// ---------------------------------------------------------------------------------------
// The pieces, in the order they start, draw and see keys; they stop in reverse.

struct Piece {
    const char* name;
    bool (*start)();             // false: the demo cannot go on
    void (*update)(float seconds);  // per frame, game time since the last one
    void (*render)();            // inside the scene
    bool (*key)(int key);        // true: the key was this piece's
    void (*stop)();
    const char* keys;            // for --help: one "key  what" line per key
};

const Piece kPieces[] = {
    {"window", StartTitle, UpdateTitle, RenderStatus, nullptr, nullptr, nullptr},
    {"crate", StartCrate, UpdateCrate, RenderCrate, nullptr, StopCrate, nullptr},
    {"shapes", nullptr, nullptr, RenderShapes, nullptr, nullptr,
     "  mouse       left: orbit the camera, right: dolly, middle (or both): pan\n"},
    {"spheres", StartSpheres, nullptr, RenderSpheres, nullptr, StopSpheres, nullptr},
    {"debug shapes", nullptr, nullptr, RenderDebugShapes, nullptr, nullptr, nullptr},
    {"console", StartScript, UpdateConsoleTyping, nullptr, nullptr, StopScript,
     "  F2          bound to the console command Demo:Hello\n"},
    {"panel", StartPanel, nullptr, RenderPanel, nullptr, StopPanel, nullptr},
    {"cursor", StartCursor, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"monitor", StartMonitor, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"device loss", nullptr, UpdateDeviceLoss, nullptr, KeyDeviceLoss, nullptr,
     "  F3          lose the device for a second (restoring screen, then the same picture)\n"},
};

// ---------------------------------------------------------------------------------------
// The host's routines

void Update(int) {
    ++g_frames;
    const float seconds = zarTimer_GetDeltaTime(0);
    for (const Piece& p : kPieces)
        if (p.update) p.update(seconds);
}

// A fixed run ends once its last frame is drawn: frame calls, the debug text among them, fail
// as soon as the loop is asked to end, so ending it from the update routine would leave the
// last picture (the --screenshot) without its texts and the frame rate.
void AfterRender() {
    if (g_options.frames > 0 && g_frames >= g_options.frames) zarKernel_BreakMainLoop();
}

void Render(int paused) {
    g_paused = paused;
    const double start = zarTimer_GetSystemMicroSeconds();
    for (const Piece& p : kPieces)
        if (p.render) p.render();
    if (zarTuneKey* key = zarTune_GetKeyStruct(g_sceneKey)) {
        key->time += zarTimer_GetSystemMicroSeconds() - start;
        ++key->calls;
    }
}

void KeyDown(HWND, int key) {
    if (key == VK_ESCAPE) {
        zarKernel_BreakMainLoop();
        return;
    }
    for (const Piece& p : kPieces)
        if (p.key && p.key(key)) return;
}

// The kernel swallows WM_CLOSE; for this host closing the window ends the run.
LRESULT Cascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE) {
        zarKernel_BreakMainLoop();
        return 0;
    }
    return zarKernel_DefaultWndProcCascade(window, msg, wParam, lParam);
}

// The last presented picture, as it reached the window, written as PNG, BMP or JPEG (by
// the file's extension). Needs the device: before shut-down.
bool SaveScreenshot(const char* file) {
    const char* dot = std::strrchr(file, '.');
    D3DXIMAGE_FILEFORMAT format = D3DXIFF_PNG;
    if (dot && (strcasecmp(dot, ".bmp") == 0)) format = D3DXIFF_BMP;
    if (dot && (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0)) format = D3DXIFF_JPG;
    IDirect3DDevice8* device = Device();
    UINT width = 0, height = 0;
    if (!device || FAILED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, nullptr, 0))) return false;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(width, height, D3DFMT_X8R8G8B8, &surface))) return false;
    D3DLOCKED_RECT locked = {};
    bool ok = SUCCEEDED(surface->LockRect(&locked, nullptr, 0));
    if (ok) {
        ok = SUCCEEDED(qzD3D_GetPresentedPicture(device, TRUE, &width, &height, locked.pBits, (UINT)locked.Pitch));
        surface->UnlockRect();
    }
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFile(file, format, surface, nullptr, nullptr));
    surface->Release();
    return ok;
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

bool ReportMemory() {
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
    return survivors.kernel.blocks == 0 && survivors.other.blocks == 0;
}

void Help(FILE* out) {
    fprintf(out,
            "usage: qz_demo [options]\n"
            "  --frames N         run N frames, then stop (headless runs stop after %ld by default)\n"
            "  --screenshot FILE  after the last frame, write the picture to FILE (.png, .bmp, .jpg)\n"
            "  --headless         no window system: render off screen\n"
            "  --window           a real window (fails when there is no display)\n"
            "  --help             this text\n"
            "keys:\n"
            "  Escape      quit (closing the window does too)\n"
            "  Pause       pause the game clock; Space then steps one frame\n"
            "  `           show the console\n",
            kHeadlessFrames);
    for (const Piece& p : kPieces)
        if (p.keys) fputs(p.keys, out);
    fprintf(out, "environment: QZ_PLATFORM=headless|window chooses the backend; QZ_VSYNC=0 lets a window\n"
                 "             run faster than the display refreshes\n");
}

// Exit code 2 on a usage error, -1 to go on.
int ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            g_options.frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || g_options.frames <= 0) {
                fprintf(stderr, "qz_demo: --frames needs a positive number\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            g_options.screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            g_options.backend = QZ_BACKEND_HEADLESS;
        } else if (std::strcmp(argv[i], "--window") == 0) {
            g_options.backend = QZ_BACKEND_WINDOW;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Help(stdout);
            return 0;
        } else {
            fprintf(stderr, "qz_demo: unknown option %s\n", argv[i]);
            Help(stderr);
            return 2;
        }
    }
    return -1;
}

// The demo's files live in "data" beside the program (the build copies host/data there).
void FindDataFolder() {
    char launch[256] = "";
    zarKernel_GetLaunchDirectory(launch);
    g_dataFolder = std::string(launch) + "data\\";
}

}  // namespace

int main(int argc, char** argv) {
    // Lines reach a pipe or a log as they are printed, not when the buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int usage = ParseOptions(argc, argv);
    if (usage >= 0) return usage;
    qzPlatform_SetBackend(g_options.backend);

    const LONG hr = zarKernel_Initialize(nullptr, ZARKERNEL_CONSOLE);
    if (hr < 0) {
        fprintf(stderr, "qz_demo: the kernel did not start (0x%08X)\n", (unsigned)hr);
        return 1;
    }
    const bool headless = qzPlatform_GetBackend() == QZ_BACKEND_HEADLESS;
    if (headless && g_options.frames == 0) g_options.frames = kHeadlessFrames;
    FindDataFolder();

    bool ok = true;
    size_t started = 0;
    for (const Piece& p : kPieces) {
        if (p.start && !p.start()) {
            fprintf(stderr, "qz_demo: %s did not start\n", p.name);
            ok = false;
            break;
        }
        ++started;
    }

    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetAfterRenderRoutine(AfterRender);
    zarKernel_SetKeyDownRoutine(KeyDown);
    zarKernel_SetWndProcCascade(Cascade);

    if (ok) {
        if (g_options.frames)
            printf("qz_demo: %s backend, running %ld frames (Escape stops sooner)\n",
                   headless ? "headless" : "window", g_options.frames);
        else
            printf("qz_demo: window backend, press Escape or close the window to stop (F3: device loss)\n");
        zarKernel_MainLoop();
    }
    if (ok && g_options.screenshot) {
        if (SaveScreenshot(g_options.screenshot)) {
            printf("qz_demo: screenshot %s\n", g_options.screenshot);
        } else {
            fprintf(stderr, "qz_demo: could not write the screenshot %s\n", g_options.screenshot);
            ok = false;
        }
    }
    for (size_t i = started; i-- > 0;)
        if (kPieces[i].stop) kPieces[i].stop();
    const LONG finalized = zarKernel_Finalize();

    printf("qz_demo: %ld frames\n", g_frames);
    printf("qz_demo: console lines run: %ld\n", g_consoleLines);
    const bool clean = ReportMemory();
    if (finalized < 0) {
        fprintf(stderr, "qz_demo: the kernel did not shut down (0x%08X)\n", (unsigned)finalized);
        return 1;
    }
    return ok && clean ? 0 : 1;
}
