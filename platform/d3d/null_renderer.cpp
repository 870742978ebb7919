// The null renderer: keeps no GPU copies and draws nothing, so that with it the device costs
// only its state model and its checks (benchmarks of the kernel's own work). Pictures stay
// empty: nothing is ever presented.
#include "platform/d3d/renderer.h"

namespace qz::d3d {
namespace {

class NullRenderer final : public Renderer {
public:
    bool CreateTarget(bool, D3DFORMAT, UINT, UINT, unsigned* object) override {
        *object = 0;
        return true;
    }
    void DeleteTarget(bool, unsigned) override {}
    void BindTargets(Surface*, Surface*) override {}
    bool ReadSurface(Surface&, std::vector<uint8_t>&) override { return false; }
    bool WriteSurface(Surface&, const std::vector<uint8_t>&) override { return false; }
    unsigned SyncTexture(BaseTexture&) override { return 0; }
    void ApplyTextureLod(BaseTexture&) override {}
    void DropTexture(BaseTexture&) override {}
    unsigned SyncBuffer(Buffer&) override { return 0; }
    void DropBuffer(Buffer&) override {}
    bool Clear(const ClearRecord&) override { return false; }
    bool Present(Surface&) override { return false; }
    bool ReadPicture(std::vector<uint8_t>&, UINT, UINT) override { return false; }
    bool ShowInWindow(void*, const D3DGAMMARAMP&, bool) override { return false; }
    HRESULT Draw(const State&, uint32_t&, const DrawRecord&) override { return S_OK; }
};

}  // namespace

std::unique_ptr<Renderer> CreateNullRenderer() { return std::make_unique<NullRenderer>(); }

}  // namespace qz::d3d
