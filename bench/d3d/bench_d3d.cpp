// The device's cost over raw GL for the same picture, and what redundant state sets save.
//   device / raw GL:    N small textured, lit quads, one world matrix each, drawn from a
//                       vertex buffer (and from user memory), finished with glFinish (the
//                       GPU work is in both);
//   null renderer:      the same calls into the state model alone (the layer's own cost);
//   redundant/changing: render-state sets between draws that repeat or alternate values.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qz/platform/d3d8.h"
#include "qz/platform/qzd3d.h"
#include "bench/d3d/raw_gl.h"
#include "bench/support/fixed_iterations.h"
#include "bench/support/ratio_reporter.h"
#include "tests/support/headless_device.h"

namespace {

constexpr UINT kW = 256, kH = 256;
// Laid out as 25 rows of 40, see the world matrices in Scene.
constexpr int kQuads = 1000;

// 8 floats, 32 bytes without padding. The order is the one kFVF describes, and the raw GL path
// takes its attribute offsets 0, 12 and 24 from it, so a change here must be made in all three.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A device with everything the scene needs already set: buffer, texture, light, material and one
// world matrix per quad. The frame methods then change nothing but the world matrix. dev is a
// reference to the device pointer inside headless, so headless must stay declared before it.
struct Scene {
    qz::test::HeadlessDevice headless;
    IDirect3DDevice8*& dev = headless.device;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DTexture8* tex = nullptr;
    std::vector<D3DMATRIX> worlds;

    explicit Scene(bool nullRenderer) {
        qz::test::DeviceOptions options;
        options.width = kW;
        options.height = kH;
        options.realWindow = false;
        options.nullRenderer = nullRenderer;
        headless.Create(options);
        // A quad 0.02 wide in clip space, which is about 2.6 pixels of a 256 pixel target: with so
        // little to fill, the cost per draw dominates. The normal faces the viewer, against the
        // light.
        Vertex quad[4] = {{-0.01f, 0.01f, 0, 0, 0, -1, 0, 0}, {0.01f, 0.01f, 0, 0, 0, -1, 1, 0},
                          {-0.01f, -0.01f, 0, 0, 0, -1, 0, 1}, {0.01f, -0.01f, 0, 0, 0, -1, 1, 1}};
        dev->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_MANAGED, &vb);
        BYTE* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, quad, sizeof quad);
        vb->Unlock();
        dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        // The rows are 8 texels long, an even number, so i & 1 is the parity of the column:
        // one-texel vertical stripes of half grey and white. The loop writes the 64 texels as one
        // run, which takes the pitch to be 8 * 4 = 32 bytes.
        for (int i = 0; i < 64; ++i) ((DWORD*)lr.pBits)[i] = (i & 1) ? 0xFFFFFFFF : 0xFF808080;
        tex->UnlockRect(0);
        // No perspective (w stays 1). The factor 0.1 brings the quads' z of 1 to 4 to depths of
        // 0.1 to 0.4, inside the clip range and in front of the cleared 1.0.
        D3DMATRIX proj{};
        proj._11 = proj._22 = 1;
        proj._33 = 0.1f;
        proj._44 = 1;
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        D3DMATERIAL8 mat{};
        mat.Diffuse = {1, 1, 1, 1};
        mat.Ambient = {0.2f, 0.2f, 0.2f, 1};
        dev->SetMaterial(&mat);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0.3f, -0.3f, 1};
        dev->SetLight(0, &light);
        dev->LightEnable(0, TRUE);
        // 0x40 is 64 / 255, about 0.25; times the material's 0.2 it gives the ambient term of 0.05
        // that the raw GL shader writes out as constants.
        dev->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
        // Bound once here and kept across frames, so that no frame pays for binding them again.
        dev->SetTexture(0, tex);
        dev->SetVertexShader(kFVF);
        dev->SetStreamSource(0, vb, sizeof(Vertex));
        for (int i = 0; i < kQuads; ++i) {
            D3DMATRIX m{};
            m._11 = m._22 = m._33 = m._44 = 1;
            // Column i % 40 runs from x = -0.95 to 0.95 and row i / 40 (an integer division) from
            // y = -0.95 to 0.874. Quad 41 is column 1, row 1: x = -0.95 + 1.9 / 39 = -0.901, y =
            // -0.95 + 1.9 / 25 = -0.874. The steps of 0.049 and 0.076 exceed the quad's 0.02, so
            // no two overlap.
            m._41 = -0.95f + 1.9f * (i % 40) / 39.0f;
            m._42 = -0.95f + 1.9f * (i / 40) / 25.0f;
            // Seven depths in turn, 1 to 4 in steps of 0.5.
            m._43 = 1 + (i % 7) * 0.5f;
            worlds.push_back(m);
        }
    }
    ~Scene() {
        // Unbound first, so that the device keeps no reference to the texture or the buffer when
        // they are released; the device itself goes last.
        dev->SetTexture(0, nullptr);
        dev->SetStreamSource(0, nullptr, 0);
        tex->Release();
        vb->Release();
        headless.Release();
    }
    // The same picture as frame, with the vertices handed over at each draw. In Direct3D 8
    // DrawPrimitiveUP leaves stream 0 unset, so frame cannot follow this on the same Scene without
    // SetStreamSource.
    void frameUP() {
        // Must stay equal to the quad in the constructor, or the two scenes would no longer draw
        // the same picture.
        static const Vertex quad[4] = {{-0.01f, 0.01f, 0, 0, 0, -1, 0, 0}, {0.01f, 0.01f, 0, 0, 0, -1, 1, 0},
                                       {-0.01f, -0.01f, 0, 0, 0, -1, 0, 1}, {0.01f, -0.01f, 0, 0, 0, -1, 1, 1}};
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000020, 1.0f, 0);
        dev->BeginScene();
        for (const D3DMATRIX& m : worlds) {
            dev->SetTransform(D3DTS_WORLD, &m);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        }
        dev->EndScene();
    }
    void frame() {
        // Blue 0x20 is 32 of 255; the raw GL scene clears to 0.125, which an 8-bit channel also
        // rounds to 32.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000020, 1.0f, 0);
        dev->BeginScene();
        for (const D3DMATRIX& m : worlds) {
            dev->SetTransform(D3DTS_WORLD, &m);
            // A strip of 2 triangles uses the 4 vertices of the buffer.
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        dev->EndScene();
    }
};

void BM_SceneDevice(benchmark::State& state) {
    // Built before the loop, so creating the device and its resources is not timed.
    Scene s(false);
    for (auto _ : state) {
        s.frame();
        // GL queues its work; waiting inside the loop charges each frame with its own GPU time.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

// The same scene from user memory (as immediate-mode drawing does).
void BM_SceneDeviceUP(benchmark::State& state) {
    Scene s(false);
    for (auto _ : state) {
        s.frameUP();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_SceneNullRenderer(benchmark::State& state) {
    Scene s(true);
    // No glFinish here: the calls end in the state model and leave no GPU work to wait for.
    for (auto _ : state) s.frame();
    state.SetItemsProcessed(state.iterations() * kQuads);
}

// The same picture in plain GL 4.5: one program doing the same lighting and texturing
// (qz::bench::RawLitProgram), a uniform matrix per quad.

// stream: the vertices of each quad written into a ring buffer before its draw, as
// DrawPrimitiveUP must do (the baseline of the UP scene).
void rawGLScene(benchmark::State& state, bool stream) {
    // The device's context is the process's: make it current through a device, then draw
    // around it into our own framebuffer.
    Scene s(false);
    GLuint fbo, color, depth;
    glCreateFramebuffers(1, &fbo);
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGB8, kW, kH);
    glCreateRenderbuffers(1, &depth);
    glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kW, kH);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
    glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLuint prog = qz::bench::RawLitProgram();
    Vertex quad[4] = {{-0.01f, 0.01f, 0, 0, 0, -1, 0, 0}, {0.01f, 0.01f, 0, 0, 0, -1, 1, 0},
                      {-0.01f, -0.01f, 0, 0, 0, -1, 0, 1}, {0.01f, -0.01f, 0, 0, 0, -1, 1, 1}};
    GLuint vbo, vao, tex;
    glCreateBuffers(1, &vbo);
    // Streaming needs room for every quad of a frame, 128 * 1000 = 128,000 bytes; otherwise one
    // quad serves all the draws.
    if (stream)
        glNamedBufferData(vbo, sizeof quad * kQuads, nullptr, GL_STREAM_DRAW);
    else
        glNamedBufferData(vbo, sizeof quad, quad, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(Vertex));
    // Position, normal and texture coordinates at bytes 0, 12 and 24, the last with two
    // components; the indices are the locations in the lit vertex shader.
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexArrayAttrib(vao, i);
        glVertexArrayAttribFormat(vao, i, i == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, i * 12);
        glVertexArrayAttribBinding(vao, i, 0);
    }
    std::vector<DWORD> texels(64);
    for (int i = 0; i < 64; ++i) texels[i] = (i & 1) ? 0xFFFFFFFF : 0xFF808080;
    glCreateTextures(GL_TEXTURE_2D, 1, &tex);
    glTextureStorage2D(tex, 1, GL_RGBA8, 8, 8);
    // A DWORD 0xAARRGGBB lies in memory as B, G, R, A on a little-endian machine, hence GL_BGRA.
    glTextureSubImage2D(tex, 0, 0, 0, 8, 8, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    GLint worldLoc = glGetUniformLocation(prog, "world"), projLoc = glGetUniformLocation(prog, "proj");
    // The diagonal of the device scene's projection. A diagonal matrix reads the same by rows and
    // by columns.
    float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glUseProgram(prog);
    glUniformMatrix4fv(projLoc, 1, GL_FALSE, proj);
    glUniform3f(glGetUniformLocation(prog, "lightDir"), 0.3f, -0.3f, 1.0f);
    glBindVertexArray(vao);
    glBindTextureUnit(0, tex);
    glViewport(0, 0, kW, kH);
    glEnable(GL_DEPTH_TEST);
    // glClear obeys the scissor and the write masks, so whatever the device left in them must be
    // opened up or the clears would be partial.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    for (auto _ : state) {
        glClearColor(0, 0, 0.125f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (stream) {
            // Orphaned once a frame, then each quad appended where the last one ended.
            glInvalidateBufferData(vbo);
            for (int i = 0; i < kQuads; ++i) {
                // Quad i takes bytes from i * 128, which is vertex i * 4 at 32 bytes each: quad 2
                // is written at byte 256 and drawn from vertex 8. No quad overwrites one that an
                // earlier draw of this frame may still be reading.
                glNamedBufferSubData(vbo, (GLintptr)(i * sizeof quad), sizeof quad, quad);
                glUniformMatrix4fv(worldLoc, 1, GL_FALSE, &s.worlds[i]._11);
                glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
            }
        } else {
            for (const D3DMATRIX& m : s.worlds) {
                // Direct3D keeps the translation in the fourth row, elements 12 to 14 in memory,
                // just where GL's column order expects it, so the matrix goes in untransposed.
                glUniformMatrix4fv(worldLoc, 1, GL_FALSE, &m._11);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    // s is still alive here, and with it the context these names belong to.
    glDeleteProgram(prog);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &tex);
    glDeleteTextures(1, &color);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
}

void BM_SceneRawGL(benchmark::State& state) { rawGLScene(state, false); }
void BM_SceneRawGLStream(benchmark::State& state) { rawGLScene(state, true); }

// State sets between small draws: the same values again, or values that change each time.
void stateSets(benchmark::State& state, bool changing) {
    Scene s(false);
    int flip = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            // Changing gives 1, 0, 1, 0 and so on; 200 is even, so each iteration starts from the
            // same value. Redundant stays at 0, which selects Direct3D 8's default for each of the
            // five states below, so even the first round of sets changes nothing.
            flip = changing ? flip ^ 1 : 0;
            s.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, flip);
            s.dev->SetRenderState(D3DRS_ZFUNC, flip ? D3DCMP_LESS : D3DCMP_LESSEQUAL);
            s.dev->SetRenderState(D3DRS_CULLMODE, flip ? D3DCULL_CW : D3DCULL_CCW);
            s.dev->SetTextureStageState(0, D3DTSS_MAGFILTER, flip ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            s.dev->SetRenderState(D3DRS_FOGENABLE, flip);  // also changes the program
            // A draw after each group, so that changed states have to take effect and cannot
            // cancel out unseen.
            s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        glFinish();
    }
}
void BM_StateSetsRedundant(benchmark::State& state) { stateSets(state, false); }
void BM_StateSetsChanging(benchmark::State& state) { stateSets(state, true); }

BENCHMARK(BM_SceneDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDeviceUP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneRawGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneRawGLStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneNullRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateSetsRedundant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateSetsChanging)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The four scenes that the two goals below compare.
    qz::bench::RegisterFixedIterations({{"BM_SceneDevice", BM_SceneDevice},
                                        {"BM_SceneDeviceUP", BM_SceneDeviceUP},
                                        {"BM_SceneRawGL", BM_SceneRawGL},
                                        {"BM_SceneRawGLStream", BM_SceneRawGLStream}});
    qz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        double r;
        // Prints nothing when there is no ratio to show, and reads r only when there is one.
        if (reporter.Ratio(a, b, &r)) std::printf("%-44s %.2f\n", (std::string(a) + " / " + b).c_str(), r);
    };
    std::printf("\nratios (time per frame)\n");
    // Each goal pairs scenes that supply vertices in the same way: a fixed buffer against a fixed
    // buffer, per-draw vertices against a streamed buffer. The two ratios after them are printed
    // for information, without a limit.
    reporter.Goal("device: 1,000 textured lit quads / raw GL", "BM_SceneDevice", "BM_SceneRawGL", 1.10);
    reporter.Goal("device: the same with DrawPrimitiveUP / raw GL streaming", "BM_SceneDeviceUP",
                  "BM_SceneRawGLStream", 1.15);
    ratio("BM_SceneNullRenderer", "BM_SceneRawGL");
    ratio("BM_StateSetsChanging", "BM_StateSetsRedundant");
    benchmark::Shutdown();
    return 0;
}
