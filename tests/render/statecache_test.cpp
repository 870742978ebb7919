// The memorizer, state stacks, shading stacks, convenience setters, viewport and presets,
// observed through the device's call counts and state.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/render/fixture.h"

namespace {

using render_test::RenderFixture;
using StateCache = RenderFixture;

// The value of E_FAIL, which a push onto a full stack and a pop from an empty one return; the cast
// gives it the signed type of those results.
constexpr LONG kFail = (LONG)0x80004005;

// Identity with x in the first element of the fourth row, where Direct3D's row vectors keep the
// translation. Two results differ in one float at most, so a test can change, or poison with a
// NaN, a single element.
D3DMATRIX Translation(float x) {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    return m;
}

// Runs the same three pairs of equal writes in both modes and compares how many got through. With
// the memorizer on, the first write of a new value passes and its repeat is dropped; with it off,
// both pass, even when the device already holds the value.
TEST_F(StateCache, RedundantWritesReachTheDeviceOnlyWithTheMemorizerOff) {
    struct Case {
        bool memorizer;
        DWORD renderCalls, stageCalls, textureCalls;
    };
    for (const Case& c : {Case{true, 1, 1, 0}, Case{false, 2, 2, 2}}) {
        SetMemorizer(c.memorizer);
        // This write and the next prime the state. With the memorizer on, the picture then holds
        // 5, so the first 6 differs and costs one call while the second 6 costs none. With it off,
        // 5 is simply written twice more and both writes count.
        zar3DAPI_SetRenderState(D3DRS_ZBIAS, 5);  // a value the picture cannot hold yet
        zar3DAPI_SetTextureStageState(3, D3DTSS_MAXMIPLEVEL, 7);
        // Clears the priming writes from the counts, otherwise each expected number would be one
        // or more too low.
        qzD3D_ResetCallCounts();
        zar3DAPI_SetRenderState(D3DRS_ZBIAS, c.memorizer ? 6 : 5);
        zar3DAPI_SetRenderState(D3DRS_ZBIAS, c.memorizer ? 6 : 5);
        zar3DAPI_SetTextureStageState(3, D3DTSS_MAXMIPLEVEL, c.memorizer ? 8 : 7);
        zar3DAPI_SetTextureStageState(3, D3DTSS_MAXMIPLEVEL, c.memorizer ? 8 : 7);
        // No texture is bound at stage 2, so with the memorizer on even the first null equals the
        // picture and the expected count is 0, not 1.
        zar3DAPI_SetTextureIndirect(2, nullptr);
        zar3DAPI_SetTextureIndirect(2, nullptr);
        EXPECT_EQ(Calls("SetRenderState"), c.renderCalls) << c.memorizer;
        EXPECT_EQ(Calls("SetTextureStageState"), c.stageCalls) << c.memorizer;
        EXPECT_EQ(Calls("SetTexture"), c.textureCalls) << c.memorizer;
        DWORD onDevice = 0;
        device->GetRenderState(D3DRS_ZBIAS, &onDevice);
        EXPECT_EQ(onDevice, c.memorizer ? 6u : 5u);
        // Clears the counts after the direct device read above, so that the read counted below can
        // come from the getter alone.
        qzD3D_ResetCallCounts();
        ULONG value = 0;
        EXPECT_EQ(zar3DAPI_GetRenderState(D3DRS_ZBIAS, &value), 0);
        EXPECT_EQ(value, onDevice);
        // Reads stay off the device while the memorizer is on.
        EXPECT_EQ(Calls("GetRenderState"), c.memorizer ? 0u : 1u);
    }
}

// Type 12 lies in the gap before D3DTSS_ADDRESSU in the Direct3D 8 numbering. The setter spreads
// it over the U and V states, and the getter has to pick one of the two to answer with.
TEST_F(StateCache, AddressAliasSetsAndReadsUAndV) {
    for (bool memorizer : {true, false}) {
        SetMemorizer(memorizer);
        // Each pass uses a mode of its own, so the second cannot succeed on what the first left on
        // the device.
        ULONG mode = memorizer ? D3DTADDRESS_CLAMP : D3DTADDRESS_MIRROR;
        EXPECT_EQ(zar3DAPI_SetTextureStageState(1, 12, mode), 0);
        DWORD u = 0, v = 0;
        device->GetTextureStageState(1, D3DTSS_ADDRESSU, &u);
        device->GetTextureStageState(1, D3DTSS_ADDRESSV, &v);
        EXPECT_EQ(u, mode);
        EXPECT_EQ(v, mode);
        // Makes U and V differ. While they are equal, a read through the alias could not show
        // which of them it returns.
        zar3DAPI_SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        ULONG read = 0;
        EXPECT_EQ(zar3DAPI_GetTextureStageState(1, 12, &read), 0);
        EXPECT_EQ(read, mode);  // the alias reads U
    }
}

// The picture takes the new value before the outcome of the device write is known, and a failure
// does not undo it. The caller sees the error once; after that the picture and the device
// disagree.
TEST_F(StateCache, FailedDeviceWriteKeepsTheNewValueInThePicture) {
    qzD3D_InjectFault("SetRenderState", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(zar3DAPI_SetRenderState(D3DRS_FOGCOLOR, 0x123456), D3DERR_INVALIDCALL);
    qzD3D_ResetCallCounts();
    // The same write now equals the picture, so it returns 0 without a device call. Repeating a
    // failed write is therefore no way to retry it while the memorizer is on.
    EXPECT_EQ(zar3DAPI_SetRenderState(D3DRS_FOGCOLOR, 0x123456), 0);
    EXPECT_EQ(Calls("SetRenderState"), 0u);
}

// Writes made with the memorizer off go to the device and leave the picture alone. Here the
// picture stays at 10 while the device moves to 20, and switching the memorizer back on does not
// reconcile them.
TEST_F(StateCache, StalePictureAfterMemorizerOffFiltersEqualWrites) {
    zar3DAPI_SetRenderState(D3DRS_FOGSTART, 10);
    SetMemorizer(false);
    zar3DAPI_SetRenderState(D3DRS_FOGSTART, 20);
    SetMemorizer(true);
    qzD3D_ResetCallCounts();
    zar3DAPI_SetRenderState(D3DRS_FOGSTART, 10);  // equal to the stale picture: filtered
    EXPECT_EQ(Calls("SetRenderState"), 0u);
    DWORD onDevice = 0;
    device->GetRenderState(D3DRS_FOGSTART, &onDevice);
    EXPECT_EQ(onDevice, 20u);
    // The next restore re-reads the device into the picture.
    SyncStateSnapshot();
    // The memorizer is on, so this read is answered from the picture; 20 shows that the picture
    // itself was refreshed.
    ULONG value = 0;
    zar3DAPI_GetRenderState(D3DRS_FOGSTART, &value);
    EXPECT_EQ(value, 20u);
}

// A failed read during the refresh must not put a default or a leftover value into the picture:
// that word keeps what it had, and the refresh goes on with the next state.
TEST_F(StateCache, ReReadingKeepsTheWordsWhoseReadFails) {
    zar3DAPI_SetRenderState(D3DRS_FOGSTART, 10);
    zar3DAPI_SetRenderState(D3DRS_FOGEND, 11);
    // With the memorizer off the two writes below reach only the device. The picture keeps 10 and
    // 11 against 20 and 21 there, so each word later tells whether it was read again.
    SetMemorizer(false);
    zar3DAPI_SetRenderState(D3DRS_FOGSTART, 20);
    zar3DAPI_SetRenderState(D3DRS_FOGEND, 21);
    SetMemorizer(true);
    // States are read in ascending order: the first 37 reads (0 to FOGSTART) fail.
    static_assert(D3DRS_FOGSTART == 36 && D3DRS_FOGEND == 37);
    qzD3D_InjectFault("GetRenderState", 37, D3DERR_INVALIDCALL);
    SyncStateSnapshot();
    // FOGSTART is the 37th read, the last to fail, and keeps 10. FOGEND is the 38th, succeeds, and
    // takes 21 from the device.
    EXPECT_EQ(LiveStateSnapshot().renderStates[D3DRS_FOGSTART], 10u);
    EXPECT_EQ(LiveStateSnapshot().renderStates[D3DRS_FOGEND], 21u);
}

// Covers the three ways a transform can go: equal to the picture and dropped, holding a NaN and
// passed on, or of a type without a place in the picture and passed on.
TEST_F(StateCache, TransformsAreFilteredButANaNAlwaysReachesTheDevice) {
    D3DMATRIX m = Translation(3.0f);
    zar3DAPI_SetTransform(D3DTS_WORLD, &m);
    qzD3D_ResetCallCounts();
    zar3DAPI_SetTransform(D3DTS_WORLD, &m);
    EXPECT_EQ(Calls("SetTransform"), 0u);

    // Both writes below pass the same bytes, yet both reach the device. Matrices are thus compared
    // as floats, where a NaN differs from itself; a bytewise comparison would drop the second one.
    D3DMATRIX nan = Translation(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(zar3DAPI_SetTransform(D3DTS_WORLD, &nan), 0);
    EXPECT_EQ(zar3DAPI_SetTransform(D3DTS_WORLD, &nan), 0);
    EXPECT_EQ(Calls("SetTransform"), 2u);

    // The NaN was stored in the picture as well, since the getter returns it without asking the
    // device.
    D3DMATRIX read = {};
    EXPECT_EQ(zar3DAPI_GetTransform(D3DTS_WORLD, &read), 0);
    EXPECT_TRUE(std::isnan(read._41));
    EXPECT_EQ(Calls("GetTransform"), 0u);

    // A type the picture does not hold goes to the device unfiltered.
    zar3DAPI_SetTransform(D3DTS_WORLDMATRIX(4), &m);
    zar3DAPI_SetTransform(D3DTS_WORLDMATRIX(4), &m);
    // The counts were last reset before the NaN writes, so 4 is those two plus the two of the
    // world matrix with index 4.
    EXPECT_EQ(Calls("SetTransform"), 4u);
}

// With the memorizer on, a push saves a copy of the picture and a pop writes back only the words
// that differ from the present one. The ninth push is refused and must not disturb the eight
// entries already stored.
TEST_F(StateCache, SnapshotStackHoldsEightAndPopsOnlyTheDifferences) {
    zar3DAPI_SetRenderState(D3DRS_FOGEND, 100);
    // All eight entries are equal, with FOGEND at 100, so only the first pop below has something
    // to restore.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(zar3DAPI_PushStates(), 0) << i;
    EXPECT_EQ(zar3DAPI_PushStates(), kFail);

    zar3DAPI_SetRenderState(D3DRS_FOGEND, 200);
    zar3DAPI_SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    D3DMATRIX m = Translation(9.0f);
    zar3DAPI_SetTransform(D3DTS_VIEW, &m);
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zar3DAPI_PopStates(), 0);
    // The two calls are FOGEND and TEXTUREFACTOR, the only render states changed since the push.
    // The view matrix accounts for the single SetTransform, and no stage state was touched.
    EXPECT_EQ(Calls("SetRenderState"), 2u);
    EXPECT_EQ(Calls("SetTransform"), 1u);
    EXPECT_EQ(Calls("SetTextureStageState"), 0u);
    DWORD fogEnd = 0;
    device->GetRenderState(D3DRS_FOGEND, &fogEnd);
    EXPECT_EQ(fogEnd, 100u);

    // One of the eight entries is gone already, so seven more pops empty the stack and the next
    // one fails.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(zar3DAPI_PopStates(), 0);
    qzD3D_ResetCallCounts();
    EXPECT_EQ(zar3DAPI_PopStates(), kFail);
    // A refused pop must leave the device alone as well as report the failure.
    EXPECT_EQ(Calls("SetRenderState"), 0u);
}

// With the memorizer off, push and pop use another stack with its own limit of ten. The sequence
// is the same as for the snapshots: fill it, overflow it, change a state, and see the pop bring
// the old value back.
TEST_F(StateCache, StateBlockStackHoldsTenWithTheMemorizerOff) {
    SetMemorizer(false);
    EXPECT_EQ(zar3DAPI_PopStates(), kFail);
    zar3DAPI_SetRenderState(D3DRS_FOGDENSITY, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(zar3DAPI_PushStates(), 0) << i;
    EXPECT_EQ(zar3DAPI_PushStates(), kFail);
    // Changes the value after the pushes; if it stayed at 1, the check below would pass even when
    // the pop restored nothing.
    zar3DAPI_SetRenderState(D3DRS_FOGDENSITY, 2);
    EXPECT_EQ(zar3DAPI_PopStates(), 0);
    DWORD value = 0;
    device->GetRenderState(D3DRS_FOGDENSITY, &value);
    EXPECT_EQ(value, 1u);
    // The modes keep separate stacks: the memorizer's is still empty.
    SetMemorizer(true);
    // Nine entries are still stored for the other mode at this point, so a shared stack would let
    // this pop succeed.
    EXPECT_EQ(zar3DAPI_PopStates(), kFail);
}

// Each stage has a stack of fifteen saved shading setups. The test fills that of stage 2, checks
// that stage 3 still has room, and pops stage 2 back to its first setup.
TEST_F(StateCache, ShadingStacksHoldFifteenPerStage) {
    zar3DAPI_SetupShading(2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT,
                          D3DTOP_SELECTARG1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(zar3DAPI_PushShading(2), 0) << i;
    EXPECT_EQ(zar3DAPI_PushShading(2), kFail);
    EXPECT_EQ(zar3DAPI_PushShading(3), 0);  // a stack of its own
    // Overwrites all six values of the stage, so that the pop has a colour half and an alpha half
    // to bring back; one value of each is checked.
    zar3DAPI_SetupShading(2, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                          D3DTOP_DISABLE);
    EXPECT_EQ(zar3DAPI_PopShading(2), 0);
    DWORD op = 0, arg = 0;
    device->GetTextureStageState(2, D3DTSS_COLOROP, &op);
    device->GetTextureStageState(2, D3DTSS_ALPHAARG1, &arg);
    EXPECT_EQ(op, (DWORD)D3DTOP_ADD);
    EXPECT_EQ(arg, (DWORD)D3DTA_TFACTOR);
    // Nothing was pushed for stage 4, and the fourteen entries left for stage 2 must not serve it.
    EXPECT_EQ(zar3DAPI_PopShading(4), kFail);
}

// Checks that the combined setters spread their arguments over the right device states, including
// the calls that must leave some of those states alone.
TEST_F(StateCache, ConvenienceOperations) {
    zar3DAPI_SetupAlphaFunc(1, D3DCMP_GREATER, 0x80);
    zar3DAPI_SetupAlphaFunc(0, D3DCMP_NEVER, 0x10);  // only switches the test off
    // The variables start with values other than the expected ones, so a read that stored nothing
    // would be noticed.
    DWORD enable = 1, func = 0, ref = 0;
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &enable);
    device->GetRenderState(D3DRS_ALPHAFUNC, &func);
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    EXPECT_EQ(enable, 0u);
    EXPECT_EQ(func, (DWORD)D3DCMP_GREATER);
    EXPECT_EQ(ref, 0x80u);

    // The device factors expected for each blend mode. The order of the rows matters: the last two
    // modes are outside the known range and must leave the factors of the SCREEN row before them.
    const struct {
        ZAR3DAPI_BLENDMODE mode;
        ULONG src, dest;
    } blends[] = {{ZAR3DAPI_BLEND_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
                  {ZAR3DAPI_BLEND_SRCCOLOR, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
                  {ZAR3DAPI_BLEND_ALPHA, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                  {ZAR3DAPI_BLEND_ALPHAADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                  {ZAR3DAPI_BLEND_DESTCOLORADD, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
                  {ZAR3DAPI_BLEND_OPAQUE, D3DBLEND_ONE, D3DBLEND_ZERO},
                  {ZAR3DAPI_BLEND_MODULATE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                  {ZAR3DAPI_BLEND_SCREEN, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
                  {(ZAR3DAPI_BLENDMODE)9, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},  // unchanged
                  {(ZAR3DAPI_BLENDMODE)0, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}};
    for (const auto& b : blends) {
        // An unknown mode is ignored rather than refused, so the result is 0 for every row.
        EXPECT_EQ(zar3DAPI_SetupBlending(b.mode), 0);
        DWORD src = 0, dest = 0;
        device->GetRenderState(D3DRS_SRCBLEND, &src);
        device->GetRenderState(D3DRS_DESTBLEND, &dest);
        EXPECT_EQ(src, b.src) << b.mode;
        EXPECT_EQ(dest, b.dest) << b.mode;
    }

    // The filters are passed in the order minification, magnification, mip. Three different values
    // are used, because a swapped pair would not show with equal ones.
    zar3DAPI_SetTexFiltering(5, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE);
    DWORD min = 0, mag = 0, mip = 9;
    device->GetTextureStageState(5, D3DTSS_MINFILTER, &min);
    device->GetTextureStageState(5, D3DTSS_MAGFILTER, &mag);
    device->GetTextureStageState(5, D3DTSS_MIPFILTER, &mip);
    EXPECT_EQ(min, (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(mag, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(mip, (DWORD)D3DTEXF_NONE);

    zar3DAPI_SetLightingEnabled(1);
    int lighting = 0;
    zar3DAPI_GetLightingEnabled(&lighting);
    EXPECT_EQ(lighting, 1);
    // An Enabled getter yields 0 when the read fails.
    SetMemorizer(false);
    // The fault sits in the device's read, which the getter reaches only with the memorizer off;
    // otherwise the picture would answer and the fault would stay pending.
    qzD3D_InjectFault("GetRenderState", 1, D3DERR_INVALIDCALL);
    lighting = 7;
    // The failed read is hidden from the caller: the result is 0 and the flag is cleared, so the 7
    // stored above must be gone.
    EXPECT_EQ(zar3DAPI_GetLightingEnabled(&lighting), 0);
    EXPECT_EQ(lighting, 0);
}

// Each setter writes its own state and its getter reads that state back.
TEST_F(StateCache, ConvenienceSettersAndGettersUseTheirStates) {
    using SetInt = LONG (*)(int);
    using GetInt = LONG (*)(int*);
    using SetUlong = LONG (*)(ULONG);
    using GetUlong = LONG (*)(ULONG*);
    // Pairs each setter and getter with the state they should use. The device is read directly
    // between the two calls, because a setter and getter sharing the same wrong state would
    // otherwise agree with each other.
    const struct {
        D3DRENDERSTATETYPE state;
        SetInt set;
        GetInt get;
    } flags[] = {
        {D3DRS_LIGHTING, zar3DAPI_SetLightingEnabled, zar3DAPI_GetLightingEnabled},
        {D3DRS_ALPHABLENDENABLE, zar3DAPI_SetAlphaBlendEnabled, zar3DAPI_GetAlphaBlendEnabled},
        {D3DRS_ZENABLE, zar3DAPI_SetZEnabled, zar3DAPI_GetZEnabled},
        {D3DRS_ZWRITEENABLE, zar3DAPI_SetZWriteEnabled, zar3DAPI_GetZWriteEnabled},
        {D3DRS_NORMALIZENORMALS, zar3DAPI_SetNormalizeNormalsEnabled, zar3DAPI_GetNormalizeNormalsEnabled},
        {D3DRS_SPECULARENABLE, zar3DAPI_SetSpecularEnabled, zar3DAPI_GetSpecularEnabled},
        {D3DRS_CLIPPING, zar3DAPI_SetClippingEnabled, zar3DAPI_GetClippingEnabled},
    };
    for (bool memorizer : {true, false}) {
        SetMemorizer(memorizer);
        for (int value : {0, 1}) {
            for (const auto& f : flags) {
                EXPECT_EQ(f.set(value), 0);
                // 7 is neither of the values written, so a read that fails to store its result
                // cannot pass; the same holds for the getter below.
                DWORD onDevice = 7;
                device->GetRenderState(f.state, &onDevice);
                EXPECT_EQ(onDevice, (DWORD)value) << f.state;
                int read = 7;
                EXPECT_EQ(f.get(&read), 0);
                EXPECT_EQ(read, value) << f.state;
            }
        }
    }
    // The loop above ends with the memorizer off; the rest of the test runs with it on again.
    SetMemorizer(true);
    const struct {
        D3DRENDERSTATETYPE state;
        SetUlong set;
        GetUlong get;
        ULONG value;
    } modes[] = {{D3DRS_CULLMODE, zar3DAPI_SetCullMode, zar3DAPI_GetCullMode, D3DCULL_CW},
                 {D3DRS_FILLMODE, zar3DAPI_SetFillMode, zar3DAPI_GetFillMode, D3DFILL_WIREFRAME}};
    for (const auto& m : modes) {
        m.set(m.value);
        DWORD onDevice = 0;
        device->GetRenderState(m.state, &onDevice);
        EXPECT_EQ(onDevice, m.value) << m.state;
        ULONG read = 0;
        m.get(&read);
        EXPECT_EQ(read, m.value) << m.state;
    }

    // The comparison function is written even though the first argument switches the depth test
    // off. SetupAlphaFunc behaves differently: switched off, it leaves its function and reference
    // value alone.
    zar3DAPI_SetZFunc(0, D3DCMP_GREATEREQUAL);
    DWORD z = 1, func = 0;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    device->GetRenderState(D3DRS_ZFUNC, &func);
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(func, (DWORD)D3DCMP_GREATEREQUAL);

    // Without a third argument V takes the mode given for U, as the getter shows below; with one,
    // as for stage 7, the two are set separately.
    zar3DAPI_SetTexAddress(6, D3DTADDRESS_MIRROR);
    zar3DAPI_SetTexAddress(7, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER);
    ULONG u = 0, v = 0;
    zar3DAPI_GetTexAddress(6, &u, &v);
    EXPECT_EQ(u, (ULONG)D3DTADDRESS_MIRROR);
    EXPECT_EQ(v, (ULONG)D3DTADDRESS_MIRROR);
    DWORD du = 0, dv = 0;
    device->GetTextureStageState(7, D3DTSS_ADDRESSU, &du);
    device->GetTextureStageState(7, D3DTSS_ADDRESSV, &dv);
    EXPECT_EQ(du, (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(dv, (DWORD)D3DTADDRESS_BORDER);

    zar3DAPI_SetTexTransform(3, 2, D3DTTFF_COUNT2);
    DWORD index = 0, ttff = 0;
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &index);
    device->GetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, &ttff);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(ttff, (DWORD)D3DTTFF_COUNT2);
}

// Indices outside the picture have no word to compare with: they reach the device every time
// and are read from it.
TEST_F(StateCache, IndicesOutsideThePictureReachTheDeviceUnfiltered) {
    // A copy, not a reference: the picture is compared with it at the end to show that none of the
    // calls in between changed a word.
    const StateSnapshot before = LiveStateSnapshot();
    zar3DAPI_SetRenderState(210, 1);
    zar3DAPI_SetRenderState(210, 1);
    EXPECT_EQ(Calls("SetRenderState"), 2u);
    // Stages run from 0 to 7, so 8 is the first outside. The pair after it uses a valid stage with
    // a type past the end; two writes of each kind give the 4 calls expected.
    zar3DAPI_SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    zar3DAPI_SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    zar3DAPI_SetTextureStageState(0, 33, 1);
    zar3DAPI_SetTextureStageState(0, 33, 1);
    EXPECT_EQ(Calls("SetTextureStageState"), 4u);
    zar3DAPI_SetTextureIndirect(8, nullptr);
    zar3DAPI_SetTextureIndirect(8, nullptr);
    EXPECT_EQ(Calls("SetTexture"), 2u);
    ULONG value = 0;
    // Getters take the same way for such indices: the memorizer is on, and yet each read costs one
    // device call.
    zar3DAPI_GetRenderState(210, &value);
    zar3DAPI_GetTextureStageState(8, D3DTSS_COLOROP, &value);
    EXPECT_EQ(Calls("GetRenderState"), 1u);
    EXPECT_EQ(Calls("GetTextureStageState"), 1u);
    // Nothing was written past the picture's blocks.
    EXPECT_EQ(std::memcmp(&before, &LiveStateSnapshot(), sizeof(before)), 0);
}

// A viewport is fitted into the 640 x 480 window instead of being refused. The origin is held at
// least 10 pixels from the right and bottom edges, then the size is cut to what is left, with 10
// as its minimum.
TEST_F(StateCache, ViewportClampsToTheWindow) {
    struct Case {
        ULONG x, y, w, h;
        DWORD ex, ey, ew, eh;
    };
    // Row by row: 5 x 5 grows to 10 x 10; x 700 becomes 640 - 10 = 630, which leaves a width of
    // 10; from (100, 400) there remain 640 - 100 = 540 by 480 - 400 = 80; the full window passes
    // unchanged. That row must stay last, as the failure check below expects its size.
    const Case cases[] = {
        {0, 0, 5, 5, 0, 0, 10, 10},
        {700, 10, 200, 100, 630, 10, 10, 100},
        {100, 400, 1000, 1000, 100, 400, 540, 80},
        {0, 0, 640, 480, 0, 0, 640, 480},
    };
    // Set once before the loop. SetViewport takes no depth range, so each call has to carry these
    // two values along.
    zar3DAPI_SetViewportDepth(0.25f, 0.75f);
    for (const Case& c : cases) {
        EXPECT_EQ(zar3DAPI_SetViewport(c.x, c.y, c.w, c.h), 0);
        D3DVIEWPORT8 vp = {};
        device->GetViewport(&vp);
        EXPECT_EQ(vp.X, c.ex);
        EXPECT_EQ(vp.Y, c.ey);
        EXPECT_EQ(vp.Width, c.ew);
        EXPECT_EQ(vp.Height, c.eh);
        EXPECT_EQ(vp.MinZ, 0.25f);  // depth from the copy
        EXPECT_EQ(vp.MaxZ, 0.75f);
    }
    // A refused viewport leaves the copy as it was.
    qzD3D_InjectFault("SetViewport", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(zar3DAPI_SetViewport(1, 1, 50, 50), D3DERR_INVALIDCALL);
    // The getter answers with the last viewport the device accepted, so 640 x 480 has to appear
    // here and not the refused 50 x 50.
    ULONG x = 9, y = 9, w = 0, h = 0;
    EXPECT_EQ(zar3DAPI_GetViewport(&x, &y, &w, &h), 0);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
}

// Every listed state is first set to something else, then one call has to bring all of them to
// their known values. The results are read from the device, not from the picture.
TEST_F(StateCache, ResetEveryfuckPutsThePipelineIntoAKnownState) {
    // Here value is what the reset must leave and disturbed is what the test writes beforehand.
    // The two must differ in each row, or the row would pass without the reset doing anything.
    struct RenderState {
        D3DRENDERSTATETYPE state;
        DWORD value, disturbed;
    };
    const RenderState states[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE, FALSE},          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE}, {D3DRS_FILLMODE, D3DFILL_SOLID, D3DFILL_POINT},
        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},    {D3DRS_ALPHATESTENABLE, FALSE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, D3DCMP_LESS},  {D3DRS_ALPHAREF, 0, 0x40},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, D3DCMP_GREATER}, {D3DRS_ZWRITEENABLE, TRUE, FALSE},
        {D3DRS_LIGHTING, FALSE, TRUE},                  {D3DRS_NORMALIZENORMALS, FALSE, TRUE},
        {D3DRS_COLORVERTEX, FALSE, TRUE},               {D3DRS_ZBIAS, 0, 3},
    };
    struct StageState {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value, disturbed;
    };
    // Stage 0 is left modulating texture with diffuse, while stage 5 stands for the later stages,
    // which end up disabled. Stage 4 checks addressing and filtering; its coordinate index returns
    // to its own number, 4.
    const StageState stageStates[] = {
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_CURRENT},  {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE, D3DTA_TFACTOR},
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_ADD},      {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_CURRENT},
        {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE, D3DTA_TFACTOR},  {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE, D3DTOP_ADD},
        {5, D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},  {5, D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_DIFFUSE},
        {5, D3DTSS_COLOROP, D3DTOP_DISABLE, D3DTOP_ADD},       {5, D3DTSS_ALPHAOP, D3DTOP_DISABLE, D3DTOP_ADD},
        {4, D3DTSS_TEXCOORDINDEX, 4, 0},                       {4, D3DTSS_TEXTURETRANSFORMFLAGS, 0, D3DTTFF_COUNT2},
        {4, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP}, {4, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
        {4, D3DTSS_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},  {4, D3DTSS_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {4, D3DTSS_MIPFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
    };
    for (const auto& r : states) zar3DAPI_SetRenderState(r.state, r.disturbed);
    for (const auto& t : stageStates) zar3DAPI_SetTextureStageState(t.stage, t.type, t.disturbed);
    void* texture = nullptr;
    // A texture bound at stage 6 gives the reset something to unbind there.
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &texture, 0, nullptr, nullptr, 0), 0);
    zar3DAPI_SetTexture(6, texture);
    qzD3D_ResetCallCounts();
    zar3DAPI_ResetEveryfuck();
    for (const auto& r : states) {
        // A value that none of the rows expects, so a device read that stored nothing shows up as
        // a mismatch.
        DWORD value = 0xDEAD;
        device->GetRenderState(r.state, &value);
        EXPECT_EQ(value, r.value) << r.state;
    }
    for (const auto& t : stageStates) {
        DWORD value = 0xDEAD;
        device->GetTextureStageState(t.stage, t.type, &value);
        EXPECT_EQ(value, t.value) << t.stage << ":" << t.type;
    }
    IDirect3DBaseTexture8* bound = nullptr;
    device->GetTexture(6, &bound);
    EXPECT_EQ(bound, nullptr);
    // The pixel shader is switched off on the device directly, not through the picture.
    EXPECT_EQ(Calls("SetPixelShader"), 1u);
}

}  // namespace
