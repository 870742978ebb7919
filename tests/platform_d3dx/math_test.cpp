// Matrix and vector functions against values worked out by hand for Direct3D's conventions
// (left-handed, row vectors).
#include <gtest/gtest.h>

#include <cmath>

#include "qz/platform/d3dx8.h"

namespace {

void expectMatrix(const D3DXMATRIX& m, const float (&e)[16], float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], e[i], tol) << "element " << i;
}
void expectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(Matrices, LookAtLHPutsTheTargetOnPlusZ) {
    D3DXMATRIX view;
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    expectMatrix(view, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
    // From the side: looking along +X from the origin, world +Z is view -X (left-handed).
    D3DXVECTOR3 e2(0, 0, 0), a2(5, 0, 0), p, out;
    D3DXMatrixLookAtLH(&view, &e2, &a2, &up);
    p = D3DXVECTOR3(0, 0, 1);
    D3DXVec3TransformCoord(&out, &p, &view);
    expectVec(out, -1, 0, 0);
    p = D3DXVECTOR3(3, 2, 0);
    D3DXVec3TransformCoord(&out, &p, &view);
    expectVec(out, 0, 2, 3);
}

TEST(Matrices, PerspectiveFovLH) {
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, 0.7853982f, 4.0f / 3.0f, 1.0f, 100.0f);
    const float ys = 1.0f / std::tan(0.7853982f / 2), q = 100.0f / 99.0f;
    expectMatrix(proj, {ys * 0.75f, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -q, 0});
    // Near maps to depth 0, far to 1.
    D3DXVECTOR3 nearP(0, 0, 1), farP(0, 0, 100), o;
    EXPECT_NEAR(D3DXVec3TransformCoord(&o, &nearP, &proj)->z, 0.0f, 1e-6f);
    EXPECT_NEAR(D3DXVec3TransformCoord(&o, &farP, &proj)->z, 1.0f, 1e-6f);
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &farP, &proj);
    EXPECT_NEAR(h.w, 100.0f, 1e-4f);
}

TEST(Matrices, RotationsTurnClockwiseLookingDownTheAxis) {
    const float a = 1.5707964f;
    D3DXMATRIX m;
    D3DXVECTOR3 v, o;
    struct Case {
        D3DXMATRIX* (*rot)(D3DXMATRIX*, FLOAT);
        D3DXVECTOR3 in, out;
    };
    const Case cases[] = {
        {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        c.rot(&m, a);
        v = c.in;
        D3DXVec3TransformNormal(&o, &v, &m);
        expectVec(o, c.out.x, c.out.y, c.out.z);
    }
    // About an axis: equal to the fixed rotations for the unit axes, any length of axis.
    D3DXMATRIX ax, fixed;
    D3DXVECTOR3 axes[3] = {{3, 0, 0}, {0, 0.5f, 0}, {0, 0, 2}};
    D3DXMATRIX* (*fixedRot[3])(D3DXMATRIX*, FLOAT) = {D3DXMatrixRotationX, D3DXMatrixRotationY, D3DXMatrixRotationZ};
    for (int i = 0; i < 3; ++i) {
        D3DXMatrixRotationAxis(&ax, &axes[i], 0.3f);
        fixedRot[i](&fixed, 0.3f);
        float e[16];
        for (int k = 0; k < 16; ++k) e[k] = fixed.m[k / 4][k % 4];
        expectMatrix(ax, e);
    }
    // The sphere tessellation's construction: (0, r, 0) turned by t about Z, then by f about Y,
    // lands on (-r sin t cos f, r cos t, r sin t sin f).
    D3DXMATRIX rz, ry, both;
    const float r = 2.5f, th = 0.7f, ph = 2.1f;
    D3DXMatrixRotationZ(&rz, th);
    D3DXMatrixRotationY(&ry, ph);
    both = rz * ry;
    v = D3DXVECTOR3(0, r, 0);
    D3DXVec3TransformCoord(&o, &v, &both);
    expectVec(o, -r * std::sin(th) * std::cos(ph), r * std::cos(th), r * std::sin(th) * std::sin(ph));
    // A diagonal axis carries x to y to z.
    D3DXVECTOR3 diag(1, 1, 1);
    D3DXMatrixRotationAxis(&ax, &diag, 2.0943951f);
    v = D3DXVECTOR3(1, 0, 0);
    D3DXVec3TransformCoord(&o, &v, &ax);
    expectVec(o, 0, 1, 0);
}

TEST(Matrices, InverseAndDeterminant) {
    D3DXMATRIX r, t, s, m, inv, prod;
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -0.7f, 1.1f);
    D3DXMatrixTranslation(&t, 4, -2, 9);
    D3DXMatrixScaling(&s, 2, 3, 0.5f);
    m = s * r * t;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    EXPECT_NEAR(D3DXMatrixDeterminant(&m), 3.0f, 1e-4f);
    prod = m * inv;
    expectMatrix(prod, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);
    // A general (projective) matrix too.
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, 1.0f, 1.5f, 0.5f, 50.0f);
    ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &p), nullptr);
    prod = inv * p;
    expectMatrix(prod, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-4f);
    // Singular: null, out untouched, determinant 0.
    D3DXMatrixScaling(&s, 1, 0, 1);
    D3DXMatrixIdentity(&inv);
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &s), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&inv));
}

TEST(Matrices, MultiplyOrderTransposeAndOperators) {
    D3DXMATRIX t, r, a, b;
    D3DXMatrixTranslation(&t, 5, 0, 0);
    D3DXMatrixRotationY(&r, 1.5707964f);
    // Row vectors: t * r moves first, then rotates.
    D3DXVECTOR3 o, origin(0, 0, 0);
    a = t * r;
    D3DXVec3TransformCoord(&o, &origin, &a);
    expectVec(o, 0, 0, -5);
    D3DXMatrixMultiply(&b, &t, &r);
    EXPECT_TRUE(a == b);
    D3DXMatrixMultiply(&b, &b, &b);  // aliasing is allowed
    a = (t * r) * (t * r);
    EXPECT_TRUE(a == b);
    D3DXMatrixTranspose(&a, &t);
    EXPECT_EQ(a._14, 5.0f);
    EXPECT_EQ(a._41, 0.0f);
    EXPECT_EQ((t * 2.0f)._41, 10.0f);
    EXPECT_EQ(t(3, 0), 5.0f);
}

TEST(Vectors, TransformsAndHelpers) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    m._44 = 2;  // a w that TransformCoord must divide by
    D3DXVECTOR3 v(1, 1, 1), o;
    D3DXVec3TransformCoord(&o, &v, &m);
    expectVec(o, 1, 1.5f, 2);
    D3DXVec3TransformNormal(&o, &v, &m);
    expectVec(o, 1, 1, 1);
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &v, &m);
    EXPECT_EQ(h.w, 2.0f);
    EXPECT_EQ(h.y, 3.0f);

    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z;
    D3DXVec3Cross(&z, &x, &y);
    expectVec(z, 0, 0, 1);
    EXPECT_EQ(D3DXVec3Dot(&x, &y), 0.0f);
    D3DXVECTOR3 l(3, 4, 12);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&l), 13.0f);
    D3DXVec3Normalize(&o, &l);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&o), 1.0f);
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&o, &zero);
    expectVec(o, 0, 0, 0);
}

TEST(Planes, FromPointsDotAndIntersect) {
    D3DXPLANE p;
    D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0);
    D3DXPlaneFromPoints(&p, &a, &b, &c);  // y = 2, normal (b - a) x (c - a) = +Y
    EXPECT_NEAR(p.b, 1.0f, 1e-6f);
    EXPECT_NEAR(p.d, -2.0f, 1e-6f);
    D3DXVECTOR3 above(5, 7, -1), below(0, -3, 0), hit;
    EXPECT_NEAR(D3DXPlaneDotCoord(&p, &above), 5.0f, 1e-6f);
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &p, &above, &below), nullptr);
    expectVec(hit, 2.5f, 2.0f, -0.5f);
    D3DXVECTOR3 s1(0, 5, 0), s2(1, 5, 0);
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &s1, &s2), nullptr);
    D3DXPLANE big(0, 0, 4, 8), n;
    D3DXPlaneNormalize(&n, &big);
    EXPECT_TRUE(n == D3DXPLANE(0, 0, 1, 2));
    // Moving the plane up by 3 with the inverse transpose of the translation.
    D3DXMATRIX t, it;
    D3DXMatrixTranslation(&t, 0, 3, 0);
    D3DXMatrixInverse(&it, nullptr, &t);
    D3DXMatrixTranspose(&it, &it);
    D3DXPLANE moved;
    D3DXPlaneTransform(&moved, &p, &it);
    EXPECT_NEAR(moved.d, -5.0f, 1e-5f);
}

TEST(Misc, FvfSizesAndErrorTexts) {
    EXPECT_EQ(D3DXGetFVFVertexSize(0x142), 24u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x144), 28u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x112), 32u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x006), 16u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x10142), 28u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZB5 | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                                   D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(1)),
              32u + 12 + 4 + 4 + 4 + 4 + 16);
    EXPECT_EQ(D3DXGetFVFVertexSize(0), 0u);

    char buf[99];
    EXPECT_EQ(D3DXGetErrorString(D3DXERR_INVALIDDATA, buf, sizeof buf), D3D_OK);
    EXPECT_STREQ(buf, "D3DXERR_INVALIDDATA: the data is invalid");
    D3DXGetErrorString(D3DERR_OUTOFVIDEOMEMORY, buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("D3DERR_OUTOFVIDEOMEMORY"), std::string::npos);
    D3DXGetErrorString((HRESULT)0x8123ABCD, buf, sizeof buf);
    EXPECT_STREQ(buf, "Unknown error 0x8123ABCD");
    char small[8];
    D3DXGetErrorString(E_FAIL, small, sizeof small);
    EXPECT_STREQ(small, "E_FAIL:");
    EXPECT_EQ(D3DXGetErrorString(E_FAIL, nullptr, 10), D3DERR_INVALIDCALL);
}

}  // namespace
