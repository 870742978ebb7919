// Editing aids around the camera: the ground grid, the axis gizmo, the target and light
// markers, automatic planes, and light 0 as a directional light that may follow the camera.
// The "Kernel" console switches for them live here too.
#include <cstdlib>

#include "camera/local.h"
#include "console/internal.h"
#include "qz/zarConsole.h"

namespace qz::camera {
namespace {

constexpr DWORD kGridColor = 0xFF707070;

// These ids tie each console name in RegisterCommands to its case in KernelCommand, so the two
// must stay in step.
enum : ULONG {
    kCmdGrid = 6024,
    kCmdAmbient = 6029,
    kCmdDiffuse = 6030,
    kCmdSpecular = 6031,
    kCmdReset = 6032,
    kCmdAutoPlane = 6033,
    kCmdLinked = 6034,
};

void Put(AidVertex& v, float x, float y, float z, DWORD colour) {
    v = AidVertex{x, y, z, colour, 0, 0, 0};
}

// The camera-space direction of the linked light, in world space.
D3DXVECTOR3 LinkedDirection() {
    // Transforming as a normal leaves out the translation, so only the camera's rotation counts.
    // It reads the inverse view, which ViewUpdate must have refreshed first.
    D3DXVECTOR3 d;
    D3DXVec3TransformNormal(&d, &Cam().lightInCamera, &Cam().inverseView);
    return d;
}

// Light 0 moved to the origin and pointed along `direction`, keeping the rest of it. While a
// host holds another light open, BeginLight refuses and the host's light is left alone.
LONG PointLight(const D3DXVECTOR3& direction) {
    // Once the light is open, EndLight closes it again and its result becomes the caller's.
    if (zar3DAPI_BeginLight(0, 0) < 0) return E_FAIL;
    D3DXVECTOR3 origin(0, 0, 0), d = direction;
    zar3DAPI_LightLocation(&origin, &d);
    return zar3DAPI_EndLight(1);
}

// Runs `edit` between opening and closing light 0. If the light can't be opened, `edit` doesn't
// run and the caller gets E_FAIL.
template <class F>
LONG EditLight(F&& edit) {
    if (zar3DAPI_BeginLight(0, 0) < 0) return E_FAIL;
    edit();
    zar3DAPI_EndLight(1);
    return 0;
}

void ResetDirectionalLight() {
    if (zar3DAPI_BeginLight(0, 1) < 0) return;
    zar3DAPI_LightType(D3DLIGHT_DIRECTIONAL);
    zar3DAPI_LightColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFF101010, 1.0f);
    // LightLocation gets local copies, so the stored direction itself isn't handed out.
    D3DXVECTOR3 origin(0, 0, 0), d = EditingAids().lightDirection;
    zar3DAPI_LightLocation(&origin, &d);
    zar3DAPI_EndLight(1);
}

float Float(char** argv, int i) { return (float)std::atof(argv[i]); }

// argv[0] is the command's first argument, not its name. Nothing here checks argc, so the handler
// counts on the three or one arguments it reads being present.
LONG KernelCommand(ULONG id, int argc, char** argv) {
    switch (id) {
    // Takes no argument: each call flips the current state.
    case kCmdGrid: return zarKernel_EnableDisplayGrid(!EditingAids().gridOn);
    case kCmdAmbient: return zarKernel_DirectLightAmbient(Float(argv, 0), Float(argv, 1), Float(argv, 2));
    case kCmdDiffuse: return zarKernel_DirectLightDiffuse(Float(argv, 0), Float(argv, 1), Float(argv, 2));
    case kCmdSpecular: return zarKernel_DirectLightSpecular(Float(argv, 0), Float(argv, 1), Float(argv, 2));
    case kCmdReset: ResetDirectionalLight(); return 0;
    case kCmdLinked: return zarKernel_EnableLinkedCamera(std::atoi(argv[0]));
    case kCmdAutoPlane: return zarKernel_EnableAutoPlane(std::atoi(argv[0]));
    default: return -1;
    }
}

void RegisterCommands() {
    static constexpr qz::console::CommandEntry kCommands[] = {
        {"Grid", 0, 0, kCmdGrid},           {"DL_Ambient", 3, 0, kCmdAmbient}, {"DL_Diffuse", 3, 0, kCmdDiffuse},
        {"DL_Specular", 3, 0, kCmdSpecular}, {"DL_Reset", 0, 0, kCmdReset},    {"DL_Linked", 1, 0, kCmdLinked},
        {"AutoPlane", 1, 0, kCmdAutoPlane},
    };
    qz::console::RegisterCommandTable("Kernel", KernelCommand, kCommands);
}

}  // namespace

Aids& EditingAids() {
    static Aids aids;
    return aids;
}

void BuildGridAndGizmo() {
    Aids& a = EditingAids();
    const float c = Cam().cellSize, half = c / 2;
    AidVertex* v = a.grid;
    // Twenty-one steps with four vertices each fill the 84 that DrawEditingAids draws. With a cell
    // size of 100, p runs from -50 to 50 in steps of 5, and i == 10 gives p = 0, the line through
    // the origin.
    for (int i = 0; i <= 20; ++i) {
        const float p = -half + (float)i * c / 20;
        // The lines through the origin keep only their negative halves: the gizmo draws the rest.
        const float start = i == 10 ? 0.0f : half;
        Put(*v++, p, 0, start, kGridColor);
        Put(*v++, p, 0, -half, kGridColor);
        Put(*v++, start, 0, p, kGridColor);
        Put(*v++, -half, 0, p, kGridColor);
    }
    Put(a.gizmo[0], 0, 0, 0, 0xFFFF0000);
    // The x and z arms are 0.6 of the cell size, so they cover the omitted half lines (0.5) and
    // stick out past the grid's edge. The y arm is shorter, 0.12.
    Put(a.gizmo[1], 0.6f * c, 0, 0, 0xFFFF0000);
    Put(a.gizmo[2], 0, 0, 0, 0xFF0000FF);
    Put(a.gizmo[3], 0, 0.12f * c, 0, 0xFF0000FF);
    Put(a.gizmo[4], 0, 0, 0, 0xFF00FF00);
    Put(a.gizmo[5], 0, 0, 0.6f * c, 0xFF00FF00);
}

// The marker runs from the origin against the light's direction, towards where the light comes
// from. Its length is the cell size for a unit direction, so it must be rebuilt whenever the cell
// size changes.
void BuildLightMarker() {
    Aids& a = EditingAids();
    const float c = Cam().cellSize;
    const D3DXVECTOR3 d = a.linked ? LinkedDirection() : a.lightDirection;
    Put(a.lightMarker[0], 0, 0, 0, kMarkerColor);
    Put(a.lightMarker[1], -c * d.x, -c * d.y, -c * d.z, kMarkerColor);
}

// Does nothing unless the light is linked, so camera moves can call it freely. It must come after
// ViewUpdate, because LinkedDirection reads the inverse view.
void LightUpdate() {
    Aids& a = EditingAids();
    if (!a.linked) return;
    const D3DXVECTOR3 d = LinkedDirection();
    if (zar3DAPI_BeginLight(0, 0) < 0) return;
    D3DXVECTOR3 origin(0, 0, 0), direction = d;
    zar3DAPI_LightLocation(&origin, &direction);
    zar3DAPI_EndLight(1);
    const float c = Cam().cellSize;
    // Only the far end moves; the first vertex stays at the origin, where BuildLightMarker put it.
    Put(a.lightMarker[1], -c * d.x, -c * d.y, -c * d.z, kMarkerColor);
}

void StartCameraModule() {
    ResetDirectionalLight();
    BuildGridAndGizmo();
    BuildLightMarker();
    // The colour is set here because the later marker updates write positions only.
    for (AidVertex& v : Cam().targetMarker) v = AidVertex{0, 0, 0, kMarkerColor, 0, 0, 0};
    Aids& a = EditingAids();
    a.linked = 0;
    a.gridOn = 1;
    a.autoPlane = 1;
    a.autoPlaneCallback = nullptr;
    StartInOrbitMode();
    ClearFreeModeState();
    RegisterCommands();
}

void DrawEditingAids() {
    Aids& a = EditingAids();
    // The grid switch governs all the aids, not just the grid lines.
    if (!a.gridOn) return;
    zar3DAPI_SetTexture(0, nullptr);
    zar3DAPI_SetupBlending(ZAR3DAPI_BLEND_ALPHA);
    zar3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
    // The last argument counts vertices, not lines: 84 vertices make 42 lines. It has to match
    // what BuildGridAndGizmo writes.
    zar3DAPI_DrawPrimitive(D3DPT_LINELIST, kAidFormat, a.grid, 84);
    if (!a.linked) zar3DAPI_DrawPrimitive(D3DPT_LINELIST, kAidFormat, a.lightMarker, 2);
    zar3DAPI_DrawPrimitive(D3DPT_LINELIST, kAidFormat, a.gizmo, 6);
    zar3DAPI_DrawPrimitive(D3DPT_LINELIST, kAidFormat, Cam().targetMarker, 6);
}

}  // namespace qz::camera

using namespace qz::camera;

QZ_API LONG zarKernel_EnableDisplayGrid(int enable) {
    EditingAids().gridOn = enable ? 1 : 0;
    return 0;
}

QZ_API LONG zarKernel_EnableAutoPlane(int enable) {
    Aids& a = EditingAids();
    // Set before ScaleUpdate runs below, since that reads the flag to decide whether to touch the
    // projection.
    a.autoPlane = enable ? 1 : 0;
    if (!enable) {
        // Without automatic planes the projection gets a fixed range of 1 to 10000 and keeps its
        // field of view.
        zarKernel_SetProjection(Proj().fov, 1.0f, 10000.0f, -1.0f);
    } else {
        // A cell size no row gives, so the scale update applies its row at once.
        Cam().cellSize = -1;
        ScaleUpdate();
    }
    return 0;
}

// ScaleUpdate calls it after a new row has set the planes, and only while automatic planes are on.
// Null turns the notice off.
QZ_API LONG zarKernel_SetAutoPlaneCallback(ZARKERNELCAM_AUTOPLANE_CALLBACK callback) {
    EditingAids().autoPlaneCallback = callback;
    return 0;
}

QZ_API LONG zarKernel_EnableLinkedCamera(int enable) {
    Aids& a = EditingAids();
    LightUpdate();
    if (!enable) {
        // The flag must be cleared before the marker is rebuilt, because BuildLightMarker picks
        // its direction by it.
        a.linked = 0;
        BuildLightMarker();
        PointLight(a.lightDirection);
    } else if (!a.linked) {
        // Only the change from unlinked to linked resets the light; enabling again keeps colours
        // set in the meantime.
        ResetDirectionalLight();
        a.linked = 1;
    }
    return 0;
}

QZ_API LONG zarKernel_DirectLightAmbient(float r, float g, float b) {
    return EditLight([&] { zar3DAPI_LightAmbient(r, g, b, 1.0f); });
}

QZ_API LONG zarKernel_DirectLightDiffuse(float r, float g, float b) {
    return EditLight([&] { zar3DAPI_LightDiffuse(r, g, b, 1.0f); });
}

QZ_API LONG zarKernel_DirectLightSpecular(float r, float g, float b) {
    return EditLight([&] { zar3DAPI_LightSpecular(r, g, b, 1.0f); });
}
