// The process's OpenGL 4.5 core context. Headless it comes from EGL on Mesa's surfaceless
// platform: no window system is needed and every device renders into its own framebuffer
// objects. In the window backend it is SDL's (present_sdl.cpp), so that a present draws the
// picture straight into the window; EGL stands in when SDL cannot make one.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstdio>

#include "platform/d3d/common.h"
#include "platform/d3d/present.h"
#include "platform/win/internal.h"
#include "qz/platform/qzplatform.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace qz::d3d {
namespace {
struct Context {
    bool tried = false;
    bool ok = false;
    bool window = false;  // SDL's context for the window backend
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    char renderer[256] = "";
    char vendor[128] = "";
    int maxTexture = 0;
} g_ctx;

void ShutdownContext() {
    if (g_ctx.display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(g_ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (g_ctx.context != EGL_NO_CONTEXT) eglDestroyContext(g_ctx.display, g_ctx.context);
    eglTerminate(g_ctx.display);
    g_ctx.display = EGL_NO_DISPLAY;
    g_ctx.context = EGL_NO_CONTEXT;
}

// Mesa's surfaceless platform first; else the default display, which also renders without a
// surface where EGL_KHR_surfaceless_context is offered (most drivers).
EGLDisplay OpenDisplay() {
    EGLint major = 0, minor = 0;
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    return EGL_NO_DISPLAY;
}

bool CreateContext() {
    qz::win::PrepareWindowSystem();
    EGLDisplay d = OpenDisplay();
    if (d == EGL_NO_DISPLAY) return false;
    g_ctx.display = d;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (c == EGL_NO_CONTEXT) return false;
    g_ctx.context = c;
    return eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c) != EGL_FALSE;
}

void Describe() {
    const char* r = (const char*)glGetString(GL_RENDERER);
    const char* v = (const char*)glGetString(GL_VERSION);
    std::snprintf(g_ctx.renderer, sizeof g_ctx.renderer, "%s | %s", r ? r : "?", v ? v : "?");
    const char* vendor = (const char*)glGetString(GL_VENDOR);
    std::snprintf(g_ctx.vendor, sizeof g_ctx.vendor, "%s", vendor ? vendor : "");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_ctx.maxTexture);
}
}  // namespace

bool GLAcquire() {
    // Nothing else in the process makes a context of ours current, so after the first call
    // this is a flag test (glReassert checks for strangers once a frame).
    if (!g_ctx.tried) {
        g_ctx.tried = true;
        qz::win::PrepareWindowSystem();
        if (qzPlatform_GetBackend() == QZ_BACKEND_WINDOW && WindowContextCreate()) {
            g_ctx.ok = g_ctx.window = true;
        } else {
            g_ctx.ok = CreateContext();
            if (!g_ctx.ok) {
                std::fprintf(stderr, "qzd3d: no OpenGL 4.5 core context from EGL (surfaceless)\n");
                ShutdownContext();
            }
        }
        if (g_ctx.ok) Describe();
        // The context lives as long as the process: terminating EGL at exit would unload
        // the driver before leak checkers can name what it keeps.
    }
    // SDL's context can lose its drawable (a window destroyed while current): a TLS read.
    if (g_ctx.window) return WindowContextCurrent();
    return g_ctx.ok;
}

void GLReassert() {
    if (g_ctx.window)
        WindowContextCurrent();
    else if (g_ctx.ok && eglGetCurrentContext() != g_ctx.context)
        eglMakeCurrent(g_ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g_ctx.context);
}

bool GLWindowContext() { return g_ctx.window; }

const char* GLRendererName() { return g_ctx.renderer; }
int GLMaxTextureSize() { return g_ctx.maxTexture; }

}  // namespace qz::d3d

#include "platform/d3d/internal.h"

const char* qz::d3d::GLRendererString() { return GLAcquire() ? GLRendererName() : ""; }
const char* qz::d3d::GLVendorString() { return GLAcquire() ? g_ctx.vendor : ""; }
