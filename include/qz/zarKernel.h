#pragma once
// Exported zarKernel functions: start-up and shut-down, the main loop and the frame, the
// host's routine slots, and the window-procedure entry points of the kernel's framework.
//
// Integer widths are those of 32-bit Windows (LONG, ULONG); message words are WPARAM /
// LPARAM / LRESULT so that a message carrying a pointer survives the trip through the
// kernel unchanged.
#include "qz/platform/win32.h"

// ---------------------------------------------------------------------------------------
// Start flags of zarKernel_Initialize (may be combined)
enum ZARKERNEL_FLAGS : ULONG {
    ZARKERNEL_LOADSETTINGS = 1,   // apply the remembered display settings at start-up
    ZARKERNEL_SAVESETTINGS = 2,   // store the settings after every display-mode change
    ZARKERNEL_MULTITHREADED = 4,  // ask for a thread-safe device (the kernel stays single-threaded)
    ZARKERNEL_CONSOLE = 8,        // the console may be shown
};

// ---------------------------------------------------------------------------------------
// Routine slots. Every slot has a default; setting null installs the default (except the
// before / after routines, where null means "no call", and the cascade, which must not be
// null).

// Called inside the scene; paused is 1 while the kernel's pause is on and no single step
// is pending.
typedef void (*ZARKERNEL_RENDER_ROUTINE)(int paused);
// Host per-frame logic, before the frame is rendered; always called with 0.
typedef void (*ZARKERNEL_UPDATE_ROUTINE)(int unused);
// Before the scene begins (after the clear) / after the scene ends.
typedef void (*ZARKERNEL_FRAME_ROUTINE)(void);
// key is the virtual-key code.
typedef void (*ZARKERNEL_KEY_ROUTINE)(HWND window, int key);
// Last stage of the kernel's message procedure; its result is the message's result.
typedef LRESULT (*ZARKERNEL_WNDPROC_CASCADE)(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Draws the mouse cursor at client pixel (x, y) inside the scene.
typedef void (*ZARKERNEL_CURSOR_RENDERER)(float x, float y, void* context);

// ---------------------------------------------------------------------------------------
// Lifecycle and main loop. Failures are 0x80004005 unless a framework code is passed on.

// window null: the kernel makes its own window. A second call while initialised fails and
// leaves the running kernel alone.
QZ_API LONG zarKernel_Initialize(HWND window, ULONG flags);
// The window is not destroyed.
QZ_API LONG zarKernel_Finalize();
// Shut-down, then start-up on the same window with ZARKERNEL_MULTITHREADED only.
QZ_API LONG zarKernel_ReInitialize();
// Pumps messages and runs frames until WM_QUIT or zarKernel_BreakMainLoop. Closing the
// window does not end it: the host's cascade decides what WM_CLOSE means.
QZ_API LONG zarKernel_MainLoop();
// The loop leaves before its next iteration; frame calls fail from now on.
QZ_API LONG zarKernel_BreakMainLoop();
// The frame update (clocks, binds, update routine) once.
QZ_API LONG zarKernel_Update();
// Renders and presents one frame unless one is already in progress.
QZ_API LONG zarKernel_Render();

// A one-shot flag for the host: AreUpdateNeed answers it and clears it.
QZ_API int zarKernel_AreUpdateNeed();
QZ_API void zarKernel_UpdateNeed();

// ---------------------------------------------------------------------------------------
// Frame switches
QZ_API LONG zarKernel_EnableDebugOutput(int enable);
QZ_API void zarKernel_EnableSystemReport(int enable);
QZ_API LONG zarKernel_EnableUserRendering(int enable);
QZ_API void zarKernel_SetPause(int pause);
QZ_API void zarKernel_ShowCursor(int show);
QZ_API void zarKernel_ForceClearBackground(int force);
QZ_API LONG zarKernel_SetBackgroundColor(ULONG argb);
// Depth 1.0, stencil 0, whole target; the device's result.
QZ_API LONG zarKernel_ClearDepthBuffer();
// (x, y) are fractions 0-1 of the window's client rectangle.
QZ_API LONG zarKernel_DrawDebugText(float x, float y, ULONG argb, const char* text);

// ---------------------------------------------------------------------------------------
// Window and device
QZ_API HWND zarKernel_GetWindow();
// The back-buffer size in a window, the mode size in full screen.
QZ_API LONG zarKernel_GetWindowSize(ULONG* width, ULONG* height);
// The IDirect3DDevice8* the render API draws with.
QZ_API void* zarKernel_GetDevice();
// The program's folder (or the current directory), ending in a backslash; out holds 256 bytes.
QZ_API void zarKernel_GetLaunchDirectory(char* out);

// ---------------------------------------------------------------------------------------
// Display settings. Bits of 0xFFFFFFFF (-1) mean "any". A window must have the size of one of
// the device's full-screen modes and fit the desktop.

// Recreates the device in the first matching mode; 0 or 0x80004005 (a message on the console
// says why). With ZARKERNEL_SAVESETTINGS a success is stored in the ker_* variables and saved.
QZ_API LONG zarKernel_ChangeDisplayMode(ULONG width, ULONG height, ULONG colorBits, ULONG depthBits,
                                        ULONG stencilBits, int windowed);
// The arguments of the last successful change (zeros, windowed 1, before any; all zeros
// before start-up).
QZ_API void zarKernel_GetMemoSettings(ULONG* width, ULONG* height, ULONG* colorBits, ULONG* depthBits,
                                      ULONG* stencilBits, int* windowed);
// The size and the bits of the device as created; windowed as remembered.
QZ_API void zarKernel_GetCurrentSettings(ULONG* width, ULONG* height, ULONG* colorBits, ULONG* depthBits,
                                         ULONG* stencilBits, int* windowed);

// ---------------------------------------------------------------------------------------
// Diagnostics

// "98.0fps 10.20ms (10.20)": frames per second, milliseconds per frame and the period's
// average, refreshed about twice a second by the frame.
QZ_API char* zarKernel_GetFPSStr();
// Averages frame rate and scene load from now until the stop; fails when already running.
QZ_API LONG zarKernel_StartFPSMonitor();
// Fails when not running. Any output may be null; a quotient without a divisor (no time or no
// frame) is 0, and so are the minimum and maximum when the FPS text never refreshed.
QZ_API LONG zarKernel_StopFPSMonitor(float* fps, float* minFps, float* maxFps, float* vertices, float* faces,
                                     float* drawCalls);
// The device's available texture memory in bytes; fails without a device.
QZ_API LONG zarKernel_Memory(ULONG* bytes);

// A host that owns the window forwards every message here.
QZ_API LRESULT zarKernel_WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// The framework's default message handling.
QZ_API LRESULT zarKernel_DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
QZ_API LRESULT zarKernel_DefaultWndProcCascade(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Shows D3DX's text for the result in a message box captioned "D3DX Error".
QZ_API void zarKernel_InterpreteError(LONG result);

// ---------------------------------------------------------------------------------------
// Routine slots: setters, getters and the defaults
QZ_API void zarKernel_SetRenderRoutine(ZARKERNEL_RENDER_ROUTINE routine);
QZ_API ZARKERNEL_RENDER_ROUTINE zarKernel_GetRenderRoutine();
QZ_API void zarKernel_GetRenderRoutine(ZARKERNEL_RENDER_ROUTINE* routine);
QZ_API void zarKernel_SetUpdateRoutine(ZARKERNEL_UPDATE_ROUTINE routine);
QZ_API void zarKernel_SetKeyDownRoutine(ZARKERNEL_KEY_ROUTINE routine);
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyDownRoutine();
QZ_API void zarKernel_SetKeyUpRoutine(ZARKERNEL_KEY_ROUTINE routine);
QZ_API ZARKERNEL_KEY_ROUTINE zarKernel_GetKeyUpRoutine();
QZ_API void zarKernel_SetBeforeRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine);
QZ_API void zarKernel_SetAfterRenderRoutine(ZARKERNEL_FRAME_ROUTINE routine);
QZ_API void zarKernel_SetWndProcCascade(ZARKERNEL_WNDPROC_CASCADE cascade);
QZ_API ZARKERNEL_WNDPROC_CASCADE zarKernel_GetWndProcCascade();
// renderer null installs the built-in arrow; the context is stored either way.
QZ_API void zarKernel_SetupCursorRenderer(ZARKERNEL_CURSOR_RENDERER renderer, void* context);

// Draws "zarKernel_DefaultRenderRoutine()" near the top-left corner.
QZ_API void zarKernel_DefaultRenderRoutine(int paused);
QZ_API void zarKernel_DefaultUpdateRoutine(int unused);
QZ_API void zarKernel_DefaultKeyboardRoutine(HWND window, int key);

// ---------------------------------------------------------------------------------------
// The editing camera: eye, target and up; the view matrix; the projection; screen transforms
// and picking rays; control modes; the editing aids and the directional light (light 0).
// Left-handed, world Y up, view space looking along +Z; angles in radians except the field of
// view (degrees). Vectors and matrices passed as void* are three floats and a D3DMATRIX.

enum ZARKERNEL_CAMERAMODE : LONG {
    ZARKERNEL_CAMERAMODE_NONE = 0,   // mouse and keys leave the camera alone
    ZARKERNEL_CAMERAMODE_ORBIT = 1,  // the mouse orbits (left), dollies (right) and pans (middle / both)
    ZARKERNEL_CAMERAMODE_FREE = 2,   // the mouse turns the view; W A S D, Page Up / Down walk
};

enum ZARKERNELCAM_PANMODE : LONG {
    ZARKERNELCAM_PANMODE_VIEW = 0,    // in the plane facing the camera, built with the up vector
    // In screen space: along the view's own right and up axes (a rolled or host-set view pans
    // as it looks), at the speed of the view mode (cell size x 0.001 per unit).
    ZARKERNELCAM_PANMODE_SCREEN = 1,
    // In screen space, pixel for pixel: while the mouse drags, the point at the target's depth
    // stays under it (PanCamera's amounts count as the half-pixels the mouse hook passes).
    ZARKERNELCAM_PANMODE_PIXEL = 2,
    ZARKERNELCAM_PANMODE_GROUND = 3,  // across the horizontal plane
};

// May change the proposed eye and view direction in place; non-zero when it did.
typedef int (*ZARKERNELCAM_ADJUST_CALLBACK)(float* eyeX, float* eyeY, float* eyeZ, float* dirX, float* dirY,
                                            float* dirZ);
// Told the final eye and view direction after a free-camera move.
typedef void (*ZARKERNELCAM_MOVED_CALLBACK)(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
// Receives the address of the camera's target (three floats) after every pan.
typedef void (*ZARKERNELCAM_PAN_CALLBACK)(void* target);
// Told the near and far planes the automatic planes chose.
typedef void (*ZARKERNELCAM_AUTOPLANE_CALLBACK)(float nearPlane, float farPlane);

// Camera model. A move that would leave the view undefined (eye on the target) keeps the
// previous view; looking straight along the up vector keeps the previous right axis.
QZ_API void zarKernel_SetCameraPosition(float x, float y, float z);
QZ_API void zarKernel_SetCameraTarget(float x, float y, float z);
QZ_API void zarKernel_GetCameraPosition(float* x, float* y, float* z);
QZ_API void zarKernel_GetCameraTarget(float* x, float* y, float* z);
// The cell size is not recomputed (the next scale update does it). With the eye on the
// target there is no direction to move along: the eye stays.
QZ_API void zarKernel_SetCameraDistance(float distance);
// From the camera's axes and position; the view is taken as given (no normalisation).
QZ_API void zarKernel_SetCameraMatrix(float* const right, float* const up, float* const look,
                                      float* const position);
// Orbit: the eye about the target; Rotate: the target about the eye. X about the up vector;
// Y towards (+) or away from the up pole, refused as a whole within 0.001 rad of the pole.
QZ_API void zarKernel_OrbitCameraX(float angle);
QZ_API void zarKernel_OrbitCameraY(float angle);
QZ_API void zarKernel_RotateCameraX(float angle);
QZ_API void zarKernel_RotateCameraY(float angle);
// Horizontal walks keep the view direction; looking straight down they do not move.
QZ_API void zarKernel_MoveCameraForward(float distance);
QZ_API void zarKernel_MoveCameraBackward(float distance);
QZ_API void zarKernel_StrafeCameraLeft(float distance);
QZ_API void zarKernel_StrafeCameraRight(float distance);
QZ_API void zarKernel_MoveCameraUp(float distance);
QZ_API void zarKernel_MoveCameraDown(float distance);
// Distance change of cell size x amount x 0.001, never closer than 1.0.
QZ_API void zarKernel_DollyCamera(float amount);
QZ_API void zarKernel_OffsetCameraTarget(float dx, float dy, float dz);
// Eye (0, 0, 10), target origin, up +Y, identity world, projection 45 / 0.1 / 100 from the
// viewport; the view is built but sent with the next camera operation.
QZ_API void zarKernel_ResetMatrices();
QZ_API LONG zarKernel_GetViewMatrix(void* view, void* inverseView);
// Eye, target and up are not changed. A matrix without an inverse keeps the previous inverse.
QZ_API LONG zarKernel_SetViewMatrix(void* view);
QZ_API void zarKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX, float* eyeY,
                                       float* eyeZ, float* targetX, float* targetY, float* targetZ, float* upX,
                                       float* upY, float* upZ);
QZ_API void zarKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY, float eyeZ,
                                       float targetX, float targetY, float targetZ, float upX, float upY, float upZ);
QZ_API void zarKernel_RecomputeViewMatrix();
// Picks the cell size (and, with automatic planes, near and far) from the eye-target distance.
QZ_API void zarKernel_RecomputeScale();

// Projection. aspect is height / width; a value <= 0 takes the viewport's (0.75 without
// one). A field of view outside (0, 180), near <= 0 or far <= near is ignored.
QZ_API void zarKernel_SetProjection(float fov, float nearPlane, float farPlane, float aspect);
QZ_API void zarKernel_GetProjection(float* fov, float* nearPlane, float* farPlane);
QZ_API LONG zarKernel_SetFOV(float fov, float aspect);
QZ_API void zarKernel_SetFOV(float fov);
QZ_API LONG zarKernel_GetFOV(float* fov);
QZ_API float zarKernel_GetFOV();
QZ_API LONG zarKernel_SetPlanes(float nearPlane, float farPlane);
QZ_API LONG zarKernel_GetPlanes(float* nearPlane, float* farPlane);
// The aspect from the current viewport (after the device is created or restored).
QZ_API void zarKernel_CorrectAspect();

// Screen transforms. Window fractions to pixels of the kernel window's client area.
QZ_API LONG zarKernel_TransformToScreen(float fx, float fy, float* x, float* y);
// A world point and a sprite size to the screen: 1 when on screen. A point at or behind the
// eye returns 0 and writes nothing; otherwise every output is written. With limitSize and
// "ker_spritecontrol" on, a sprite covering more than "ker_spriteperc" per cent of the
// viewport is refused; sizeRatio (may be null) receives coverage / "ker_spriteperc" (0 when
// that is 0).
QZ_API int zarKernel_TransformSprite(void* position, float width, float height, float* rhw, float* x, float* y,
                                     float* depth, float* screenWidth, float* screenHeight, int limitSize,
                                     float* sizeRatio);
// A world direction to the screen; nothing is written for a direction at right angles to the
// view axis (it has no screen position).
QZ_API void zarKernel_TransformNormal(void* direction, float* rhw, float* x, float* y, float* z);
// The picking ray through client pixel (x, y): from the eye to the far plane (not normalised).
// An empty client area gives the ray through the centre.
QZ_API LONG zarKernel_ComputeRay(float x, float y, float* originX, float* originY, float* originZ,
                                 float* directionX, float* directionY, float* directionZ);

// Control modes and input.
QZ_API LONG zarKernel_SetCameraMode(ZARKERNEL_CAMERAMODE mode);
QZ_API void zarKernel_SetPanMode(ZARKERNELCAM_PANMODE mode);
QZ_API void zarKernel_PanCamera(float dx, float dy);
QZ_API LONG zarKernel_SetFreeCameraCallbacks(ZARKERNELCAM_ADJUST_CALLBACK adjust, ZARKERNELCAM_MOVED_CALLBACK moved);
QZ_API LONG zarKernel_SetPanCallback(ZARKERNELCAM_PAN_CALLBACK pan);
// buttons: MK_LBUTTON, MK_RBUTTON, MK_MBUTTON; (x, y) client pixels.
QZ_API void zarKernelCam_MouseMove(unsigned short buttons, int x, int y);
// Virtual-key code; only free mode walks.
QZ_API void zarKernelCam_KeyDown(int key);

// Editing aids and the directional light 0.
QZ_API LONG zarKernel_EnableDisplayGrid(int enable);
// Off: near 1, far 10000. On: the planes for the current distance at once.
QZ_API LONG zarKernel_EnableAutoPlane(int enable);
QZ_API LONG zarKernel_SetAutoPlaneCallback(ZARKERNELCAM_AUTOPLANE_CALLBACK callback);
// Linked, light 0 shines along the view, turned slightly down and left.
QZ_API LONG zarKernel_EnableLinkedCamera(int enable);
// 0x80004005 while another light is open (it is left alone).
QZ_API LONG zarKernel_DirectLightAmbient(float r, float g, float b);
QZ_API LONG zarKernel_DirectLightDiffuse(float r, float g, float b);
QZ_API LONG zarKernel_DirectLightSpecular(float r, float g, float b);
// The frustum of a camera with this view matrix and the current projection, through GLPort.
QZ_API void zarKernelCam_RenderFrustrum(void* viewMatrix);
