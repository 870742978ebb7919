#pragma once
// The camera on a 640 x 480 device of the test's own (no kernel, so no window): reset to its
// defaults, with the view sent once.
#include <cmath>

#include "../render/fixture.h"
#include "camera/internal.h"
#include "qz/platform/d3dx8.h"
#include "qz/zarKernel.h"

namespace camera_test {

class CameraFixture : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        zarKernel_ResetMatrices();
        zarKernel_RecomputeViewMatrix();
    }

    static D3DXVECTOR3 Eye() {
        D3DXVECTOR3 v;
        zarKernel_GetCameraPosition(&v.x, &v.y, &v.z);
        return v;
    }
    static D3DXVECTOR3 Target() {
        D3DXVECTOR3 v;
        zarKernel_GetCameraTarget(&v.x, &v.y, &v.z);
        return v;
    }
    static float Distance() {
        const D3DXVECTOR3 d = Eye() - Target();
        return D3DXVec3Length(&d);
    }
    D3DXMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE type) const {
        D3DXMATRIX m;
        device->GetTransform(type, &m);
        return m;
    }
};

inline void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline bool Finite(const D3DMATRIX& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i])) return false;
    return true;
}

}  // namespace camera_test
