#pragma once
// The camera's shared state and the steps every operation chains (look-at, view update,
// scale update, light update). Only the camera's own files include this.
#include "camera/internal.h"
#include "qz/platform/d3dx8.h"
#include "qz/zar3DAPI.h"
#include "render/internal.h"

namespace qz::camera {

// Vertex format 0x1C2 of the editing aids: position, diffuse, specular, u, v.
struct AidVertex {
    float x, y, z;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD kAidFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
static_assert(sizeof(AidVertex) == 28);
constexpr DWORD kMarkerColor = 0xFFAAAA00;
constexpr float kDegree = 0.017453292f;

struct Camera {
    D3DXVECTOR3 eye{0, 0, 10};
    D3DXVECTOR3 target{0, 0, 0};
    D3DXVECTOR3 up{0, 1, 0};
    D3DXMATRIX view;
    D3DXMATRIX inverseView;
    D3DXMATRIX world;
    float cellSize = 0;
    float targetDistance = 0;
    AidVertex targetMarker[6] = {};
    D3DXVECTOR3 lightInCamera{-0.2f, -0.2f, 1.0f};
    char status[64] = {};
};

// The constants that turn view-space points into pixels, from the device viewport.
struct ScreenConstants {
    float halfWidth = 0, halfHeight = 0;
    LONG centreX = 0, centreY = 0;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    float sx = 0, sy = 0;
    float p33 = 0, p34 = 0, p43 = 0;
    float areaFactor = 0;
};

struct Projection {
    float fov = 45.0f;
    float nearPlane = 0.1f;
    float farPlane = 100.0f;
    float aspect = 0.75f;  // height / width
    D3DXMATRIX matrix;
    render::ViewVolume volume;
    ScreenConstants screen;
};

struct Aids {
    AidVertex grid[84] = {};
    AidVertex gizmo[6] = {};
    AidVertex lightMarker[2] = {};
    D3DXVECTOR3 lightDirection{-1, -1, -1};
    int gridOn = 1;
    int autoPlane = 1;
    int linked = 0;
    ZARKERNELCAM_AUTOPLANE_CALLBACK autoPlaneCallback = nullptr;
};

Camera& Cam();
Projection& Proj();
Aids& EditingAids();
const KernelHooks& Hooks();

// The steps, always chained in this order by the operations.
void LookAt();
void ViewUpdate();
void ScaleUpdate();
void LightUpdate();

// Projection helpers.
void RecomputeProjection();
void RefreshScreenConstants();

// Editing aids for the current cell size.
void BuildGridAndGizmo();
void BuildLightMarker();
void ClearFreeModeState();
void StartInOrbitMode();

// The camera moved: the kernel's redraw flag.
void NoteMoved();

}  // namespace qz::camera
