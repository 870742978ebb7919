// Device loss: what the kernel rebuilds by itself (textures, primitives of the primitive
// manager) and what the host rebuilds through a user resource (here a default-pool vertex
// buffer of its own). The loss is forced for a few frames in the middle of the run; the
// last picture is the same one the first frames showed.
#include "common/example.h"

namespace {

struct Vertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    DWORD color;
};
constexpr ULONG kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr long kLoseAt = 10, kEndLossAt = 20;

IDirect3DVertexBuffer8* g_buffer = nullptr;  // the host's own default-pool object
int g_invalidated = 0, g_restored = 0;
void* g_primitive = nullptr;                 // the kernel's: rebuilt from its copy

IDirect3DDevice8* Device() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }

bool CreateBuffer() {
    if (FAILED(Device()->CreateVertexBuffer(3 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT,
                                            &g_buffer)))
        return false;
    BYTE* data = nullptr;
    if (FAILED(g_buffer->Lock(0, 0, &data, 0))) return false;
    const Vertex triangle[] = {
        {100, 450, 0.5f, 1, 0xFFFFC040}, {250, 150, 0.5f, 1, 0xFFFFC040}, {400, 450, 0.5f, 1, 0xFFC06000}};
    std::memcpy(data, triangle, sizeof triangle);
    g_buffer->Unlock();
    return true;
}

// Default-pool objects must be gone before the device can be reset, and made again after.
void UserResource(USERRES_ACTION action, void* /*data*/) {
    if (action == USERRES_INVALIDATE) {
        ++g_invalidated;
        if (g_buffer) g_buffer->Release();
        g_buffer = nullptr;
    } else if (action == USERRES_RESTORE) {
        ++g_restored;
        CreateBuffer();
    }
}

void Update(int) {
    const long frame = example::CountFrame();
    // What a window manager does to a full-screen game; any host can force it.
    if (frame == kLoseAt) qzD3D_LoseDevice(nullptr);
    if (frame == kEndLossAt) qzD3D_EndDeviceLoss(nullptr);
}

void Render(int) {
    if (g_buffer) {
        Device()->SetStreamSource(0, g_buffer, sizeof(Vertex));
        Device()->SetVertexShader(kFvf);
        Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        Device()->SetStreamSource(0, nullptr, 0);
    }
    zar3DAPI_DrawPrimitive(g_primitive);
}

bool CreatePrimitive() {
    const Vertex quad[] = {
        {450, 150, 0.5f, 1, 0xFF40C0FF}, {700, 150, 0.5f, 1, 0xFF40C0FF},
        {700, 450, 0.5f, 1, 0xFF2040A0}, {450, 450, 0.5f, 1, 0xFF2040A0}};
    zar3DAPI_CreatePrimitive("example quad", D3DPT_TRIANGLEFAN, kFvf, (void*)quad, 4, 0, 0, &g_primitive);
    return g_primitive != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();

    bool ok = CreateBuffer() && CreatePrimitive();
    void* resource = zar3DAPI_CreateUserResource(UserResource, nullptr);
    zarKernel_SetBackgroundColor(0xFF102010);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    if (ok) zarKernel_MainLoop();

    std::printf("device lost and restored: %d invalidation(s), %d restore(s)\n", g_invalidated, g_restored);
    // A run long enough to pass the loss must have gone through it once.
    if (example::g_frame > kEndLossAt && (g_invalidated != 1 || g_restored != 1 || !g_buffer)) ok = false;

    zar3DAPI_DestroyUserResource(resource);
    if (g_buffer) g_buffer->Release();
    zar3DAPI_DestroyPrimitive(&g_primitive);
    return example::Finish(ok);
}
