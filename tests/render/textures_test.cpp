// The texture manager on real image files written into the scratch data folder.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qz/zarTimer.h"
#include "tests/render/fixture.h"

namespace {

using render_test::Bmp24;
using render_test::DdsDxt1;
using render_test::RenderFixture;
using render_test::Tga32;

constexpr LONG kFail = (LONG)0x80004005;

class Textures : public RenderFixture {
protected:
    void TearDown() override {
        SetTextureSizeLevel(1);
        SetForce16bit(0);
        SetForceCompressed(0);
        RenderFixture::TearDown();
    }
    static TextureContainer* C(void* handle) { return static_cast<TextureContainer*>(handle); }
};

TEST_F(Textures, EmptyNameGivesNullHandleAndSuccess) {
    void* t = reinterpret_cast<void*>(1);
    int before = TextureContainerCount();
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile("", nullptr, &t, 1, 0), 0);
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<void*>(1);
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile(nullptr, nullptr, &t, 1, 0), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile("nowhere", nullptr, &t, 1, 0), kFail);
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile("", "nonsense", &t, 1, 0), 0);  // nothing is looked at
    EXPECT_EQ(TextureContainerCount(), before);
}

TEST_F(Textures, FilesAreSharedAcrossLetterCaseAndKinds) {
    WriteFile("Wall.bmp", Bmp24(8, 8, 255, 0, 0));
    void *a = nullptr, *b = nullptr, *cube = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("wall.BMP", nullptr, &a, 1, 0), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("WALL", "a8r8g8b8", &b, 0, TEXFLAG_FULLSIZE), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(C(a)->refCount, 2);
    EXPECT_EQ(C(a)->reqFormat, D3DFMT_R5G6B5);  // the ".bmp" default of the first request
    ASSERT_EQ(zar3DAPI_CreateCubeTextureFromFile("wall.bmp", nullptr, &cube, 1, 0), 0);
    EXPECT_EQ(cube, a);  // only the source and the path decide
    EXPECT_EQ(C(a)->refCount, 3);
    EXPECT_EQ(C(a)->type, (ULONG)TEXTYPE_2D);
}

TEST_F(Textures, ReferenceCountsAndDestroy) {
    WriteFile("stone.tga", Tga32(4, 4, 0x80FF8040));
    void* first = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("stone", nullptr, &first, 0, 0), 0);
    EXPECT_EQ(C(first)->reqFormat, D3DFMT_A1R5G5B5);
    void* second = first;
    void* copy = first;
    ASSERT_EQ(zar3DAPI_AddTextureRef(first), 0);
    int count = TextureContainerCount();
    EXPECT_EQ(zar3DAPI_DestroyTexture(&first), 0);
    EXPECT_EQ(first, nullptr);  // the caller's handle goes even while others hold it
    EXPECT_EQ(TextureContainerCount(), count);
    EXPECT_EQ(TextureIndex(C(second)), count);
    EXPECT_EQ(zar3DAPI_DestroyTexture(&second), 0);
    EXPECT_EQ(TextureContainerCount(), count - 1);
    // A handle that is no longer in the list is refused and left as it is.
    EXPECT_EQ(zar3DAPI_DestroyTexture(&copy), kFail);
    EXPECT_NE(copy, nullptr);
    void* none = nullptr;
    EXPECT_EQ(zar3DAPI_DestroyTexture(&none), kFail);
}

TEST_F(Textures, ResourcesAreSharedByModuleNameAndType) {
    void *a = nullptr, *b = nullptr;
    TextureContainer* image = RestoringImage();
    ASSERT_NE(image, nullptr) << "the restoring image comes from the library's resource 118";
    HINSTANCE module = image->module;
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "IMAGE", nullptr, &a, 0), 0);
    EXPECT_EQ(a, image);  // type compared without case; no format asks for none
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "image", "a4r4g4b4", &b, 0), 0);
    EXPECT_EQ(b, image);
    EXPECT_EQ(image->refCount, 3);
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 64u);
    // A resource that does not exist makes no container.
    void* missing = nullptr;
    int count = TextureContainerCount();
    EXPECT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(4321), "image", nullptr, &missing, 0),
              kFail);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(TextureContainerCount(), count);
}

// Containers of one resource in several formats: a request with a format takes the earliest of
// that format, one without takes the earliest of all, and an integer name never matches a text.
TEST_F(Textures, ResourceRequestsTakeTheEarliestContainerOfTheirFormat) {
    TextureContainer* image = RestoringImage();
    ASSERT_NE(image, nullptr);
    HINSTANCE module = image->module;
    void *first = nullptr, *second = nullptr, *again = nullptr, *any = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "IMAGE", "r5g6b5", &first, 0), 0);
    ASSERT_NE(first, image);
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "Image", "x1r5g5b5", &second, 0), 0);
    ASSERT_NE(second, first);
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "image", "x1r5g5b5", &again, 0), 0);
    EXPECT_EQ(again, second);
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "image", nullptr, &any, 0), 0);
    EXPECT_EQ(any, image);
    // With the earliest gone, the next in the list answers a request without a format.
    zar3DAPI_DestroyTexture(&any);
    for (int i = 0; i < 8 && LiveTexture(image); ++i) {
        void* handle = image;
        zar3DAPI_DestroyTexture(&handle);
    }
    ASSERT_EQ(LiveTexture(image), nullptr);
    ASSERT_EQ(zar3DAPI_CreateTextureFromResource(module, MAKEINTRESOURCE(118), "image", nullptr, &any, 0), 0);
    EXPECT_EQ(any, first);
    // A text name spelling the integer is another resource.
    void* other = nullptr;
    const int count = TextureContainerCount();
    EXPECT_EQ(zar3DAPI_CreateTextureFromResource(module, "118", "image", nullptr, &other, 0), kFail);
    EXPECT_EQ(TextureContainerCount(), count);
}

TEST_F(Textures, TextureSizeLevelShrinksUnlessFullSize) {
    WriteFile("big.bmp", Bmp24(256, 256, 0, 255, 0));
    WriteFile("big2.bmp", Bmp24(256, 256, 0, 0, 255));
    SetTextureSizeLevel(2);
    void *half = nullptr, *full = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("big.bmp", nullptr, &half, 1, 0), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("big2.bmp", nullptr, &full, 1, TEXFLAG_FULLSIZE), 0);
    ULONG w = 0, h = 0;
    zar3DAPI_GetTextureSize(half, &w, &h);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 128u);
    EXPECT_EQ(C(half)->sizeLevel, 2);
    ULONG levels = 0;
    zar3DAPI_GetTextureNumLODs(half, &levels);
    EXPECT_EQ(levels, 8u);  // a full chain from 128
    zar3DAPI_GetTextureSize(full, &w, &h);
    EXPECT_EQ(w, 256u);
    ULONG lod = 9;
    EXPECT_EQ(zar3DAPI_SetTextureLOD(half, 2), 0);
    EXPECT_EQ(zar3DAPI_GetTextureLOD(half, &lod), 0);
    EXPECT_EQ(lod, 2u);
    // A rebuild uses the level in force at that moment.
    SetTextureSizeLevel(3);
    ASSERT_EQ(zar3DAPI_RecreateTextures(), 0);
    zar3DAPI_GetTextureSize(half, &w, &h);
    EXPECT_EQ(w, 64u);
}

TEST_F(Textures, ForceSettingsOnRealFiles) {
    WriteFile("c.dds", DdsDxt1(8, 8));
    WriteFile("c.tga", Tga32(8, 8, 0xFF102030));
    WriteFile("k.tga", Tga32(8, 8, 0xFF102030));
    WriteFile("f32.bmp", Bmp24(8, 8, 1, 2, 3));
    WriteFile("x32.bmp", Bmp24(8, 8, 1, 2, 3));
    WriteFile("r24.bmp", Bmp24(8, 8, 1, 2, 3));
    WriteFile("noext.bin", Bmp24(8, 8, 1, 2, 3));
    WriteFile("a1.tga", Tga32(8, 8, 0xFF102030));
    WriteFile("k16.bmp", Bmp24(8, 8, 1, 2, 3));
    struct Case {
        const char* file;
        const char* format;
        ULONG flags;
        int force16, compressed;
        D3DFORMAT expected;
    };
    const Case cases[] = {
        {"c.dds", nullptr, 0, 0, 1, D3DFMT_DXT1},           // the file's own DXT wins
        {"c.tga", nullptr, 0, 0, 1, D3DFMT_DXT3},
        {"k.tga", "a8r8g8b8", TEXFLAG_KEEPFORMAT, 0, 1, D3DFMT_A8R8G8B8},
        {"f32.bmp", "a8r8g8b8", 0, 1, 0, D3DFMT_A4R4G4B4},
        {"x32.bmp", "x8r8g8b8", 0, 1, 0, D3DFMT_R5G6B5},
        {"r24.bmp", "r8g8b8", 0, 1, 0, D3DFMT_R5G6B5},
        {"noext.bin", nullptr, 0, 1, 0, D3DFMT_A4R4G4B4},     // no format at all: 16 bits with alpha
        {"a1.tga", "a1r5g5b5", 0, 1, 0, D3DFMT_A1R5G5B5},     // above 22: left alone
        {"k16.bmp", "a8r8g8b8", TEXFLAG_KEEPFORMAT, 1, 0, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SetForce16bit(c.force16);
        SetForceCompressed(c.compressed);
        void* t = nullptr;
        ASSERT_EQ(zar3DAPI_CreateTextureFromFile(c.file, c.format, &t, 0, c.flags), 0) << c.file;
        EXPECT_EQ(C(t)->realFormat, c.expected) << c.file;
        // The request is remembered before the settings apply.
        if (c.format) {
            EXPECT_NE(C(t)->reqFormat, D3DFMT_UNKNOWN) << c.file;
        }
    }
}

// A file texture asked for without a format gets one from the first extension text found in
// its path, searched in the order .bmp, .jpg, .tga, .dds.
TEST_F(Textures, FormatByExtensionWhenNoneIsAsked) {
    WriteFile("plain.bmp", Bmp24(4, 4, 1, 2, 3));
    WriteFile("plain.tga", Tga32(4, 4, 0xFF102030));
    WriteFile("plain.dds", DdsDxt1(4, 4));
    WriteFile("both.tga.bmp", Bmp24(4, 4, 1, 2, 3));
    WriteFile("photo.jpg.dds", DdsDxt1(4, 4));
    WriteFile("other.bin", Bmp24(4, 4, 1, 2, 3));
    const struct {
        const char* file;
        D3DFORMAT requested, real;
    } cases[] = {
        {"plain.bmp", D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {"plain.tga", D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {"plain.dds", D3DFMT_UNKNOWN, D3DFMT_DXT1},      // the file's own format
        {"both.tga.bmp", D3DFMT_R5G6B5, D3DFMT_R5G6B5},  // ".bmp" is looked for before ".tga"
        {"photo.jpg.dds", D3DFMT_R5G6B5, D3DFMT_DXT1},   // a compressed file keeps its format
        {"other.bin", D3DFMT_UNKNOWN, D3DFMT_R8G8B8},    // no extension text: the file's own
    };
    for (const auto& c : cases) {
        void* t = nullptr;
        ASSERT_EQ(zar3DAPI_CreateTextureFromFile(c.file, nullptr, &t, 0, 0), 0) << c.file;
        EXPECT_EQ(C(t)->reqFormat, c.requested) << c.file;
        EXPECT_EQ(C(t)->realFormat, c.real) << c.file;
    }
    void* t = nullptr;
    EXPECT_EQ(zar3DAPI_CreateTextureFromFile("plain.bmp", "no-such-format", &t, 0, 0), kFail);
    EXPECT_EQ(t, nullptr);
}

TEST_F(Textures, ShrunkFileTexturesKeepAtLeastOnePixel) {
    WriteFile("tiny.bmp", Bmp24(2, 8, 9, 9, 9));
    SetTextureSizeLevel(3);
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("tiny", nullptr, &t, 0, 0), 0);
    ULONG w = 0, h = 0;
    zar3DAPI_GetTextureSize(t, &w, &h);
    EXPECT_EQ(w, 1u);  // 2 >> 2 would be no width at all
    EXPECT_EQ(h, 2u);
}

TEST_F(Textures, BindingNotesTheSystemTick) {
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &t, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(C(t)->lastAccess, 0u);
    zarTimer_SetSystemTick(123456);
    zar3DAPI_EnableTexture(t, 0);  // also a disabled texture counts as used
    zar3DAPI_SetTexture(2, t);
    EXPECT_EQ(C(t)->lastAccess, 123456u);
}

// A destroyed texture must not come back onto the device from a snapshot pushed while it was
// bound: the snapshot holds no reference of its own.
TEST_F(Textures, DestroyedTextureLeavesPushedSnapshots) {
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &t, 0, nullptr, nullptr, 0), 0);
    zar3DAPI_SetTexture(3, t);
    ASSERT_EQ(zar3DAPI_PushStates(), 0);
    zar3DAPI_SetTexture(3, nullptr);
    ASSERT_EQ(zar3DAPI_DestroyTexture(&t), 0);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(zar3DAPI_PopStates(), 0);
    EXPECT_EQ(LiveStateSnapshot().stageTextures[3], nullptr);
    IDirect3DBaseTexture8* bound = nullptr;
    device->GetTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(zar3DAPI_GetTexture(3, &handle), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(Textures, ManualTexturePixelsSurviveInvalidateAndRestore) {
    DWORD pixels[16];
    for (int i = 0; i < 16; ++i) pixels[i] = 0xFF000000u | (DWORD)(i * 0x0F0B07);
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 1, &t, 1, "a8r8g8b8", pixels, 16), 0);
    auto level0 = [&](DWORD* out) {
        void* bits = nullptr;
        LONG pitch = 0;
        ASSERT_EQ(zar3DAPI_LockTexture(t, &bits, &pitch, 0), 0);
        for (int y = 0; y < 4; ++y) std::memcpy(out + 4 * y, static_cast<BYTE*>(bits) + y * pitch, 16);
        zar3DAPI_UnlockTexture(t, 0);
    };
    DWORD before[16];
    level0(before);
    EXPECT_EQ(std::memcmp(before, pixels, sizeof(pixels)), 0);
    ULONG levels = 0;
    zar3DAPI_GetTextureNumLODs(t, &levels);
    EXPECT_EQ(levels, 3u);

    ASSERT_EQ(zar3DAPI_InvalidateTextures(), 0);
    EXPECT_EQ(zar3DAPI_GetTextureInterface(t), nullptr);
    void* bits = nullptr;
    LONG pitch = 0;
    EXPECT_EQ(zar3DAPI_LockTexture(t, &bits, &pitch, 0), kFail);
    ASSERT_EQ(zar3DAPI_RestoreTextures(), 0);
    DWORD after[16];
    level0(after);
    EXPECT_EQ(std::memcmp(after, pixels, sizeof(pixels)), 0);
    zar3DAPI_GetTextureNumLODs(t, &levels);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(C(t)->memory, nullptr);  // the saved block is spent

    // Exact requests the device would change are refused.
    void* odd = nullptr;
    EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "", 0, &odd, 0, nullptr, nullptr, 0), kFail);
    EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(4, 4, "a8r8g8b8", 0, &odd, 0, "bogus", pixels, 16), kFail);
}

TEST_F(Textures, BindingAndTheBoundHandle) {
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &t, 0, nullptr, nullptr, 0), 0);
    for (bool memorizer : {true, false}) {
        SetMemorizer(memorizer);
        ASSERT_EQ(zar3DAPI_SetTexture(1, t), 0);
        void* bound = nullptr;
        EXPECT_EQ(zar3DAPI_GetTexture(1, &bound), 0);
        EXPECT_EQ(bound, t) << memorizer;
        zar3DAPI_EnableTexture(t, 0);
        zar3DAPI_SetTexture(1, t);
        EXPECT_EQ(zar3DAPI_GetTexture(1, &bound), 0);
        EXPECT_EQ(bound, nullptr);
        zar3DAPI_EnableTexture(t, 1);
    }
    SetMemorizer(true);
    zar3DAPI_SetTexture(0, t);
    zar3DAPI_InvalidateTextures();
    void* bound = t;
    EXPECT_EQ(zar3DAPI_GetTexture(0, &bound), 0);
    EXPECT_EQ(bound, nullptr);  // an invalidated texture is unbound everywhere
    IDirect3DBaseTexture8* onDevice = nullptr;
    device->GetTexture(0, &onDevice);
    EXPECT_EQ(onDevice, nullptr);
}

TEST_F(Textures, FindByFileAndChangeFile) {
    WriteFile("rock_a.bmp", Bmp24(2, 2, 1, 1, 1));
    WriteFile("rock_b.bmp", Bmp24(2, 2, 2, 2, 2));
    void *a = nullptr, *b = nullptr;
    zar3DAPI_CreateTextureFromFile("rock_a", nullptr, &a, 0, 0);
    zar3DAPI_CreateTextureFromFile("rock_b", nullptr, &b, 0, 0);
    EXPECT_EQ(zar3DAPI_FindTextureByFile("ROCK_"), a);  // earliest in list order, any case
    EXPECT_EQ(zar3DAPI_FindTextureByFile("rock_b.bmp"), b);
    EXPECT_EQ(zar3DAPI_FindTextureByFile("marble"), nullptr);
    EXPECT_EQ(zar3DAPI_ChangeTextureFile(a, "rock_b"), 0);
    EXPECT_EQ(zar3DAPI_FindTextureByFile("rock_a"), nullptr);
    EXPECT_EQ(zar3DAPI_ChangeTextureFile(a, "marble"), kFail);
    void* manual = nullptr;
    zar3DAPI_CreateTextureFromMemory(2, 2, "x8r8g8b8", 0, &manual, 0, nullptr, nullptr, 0);
    EXPECT_EQ(zar3DAPI_ChangeTextureFile(manual, "rock_b"), kFail);
    void* never = reinterpret_cast<void*>(1);
    EXPECT_EQ(zar3DAPI_CreateCubeTextureFromFiles("a", "b", "c", "d", "e", "f", nullptr, &never, 1), kFail);
    EXPECT_EQ(never, reinterpret_cast<void*>(1));
}

// Sharing looks a path up as the list stands: a renamed container answers for its new path
// (the earliest of two that share it), not for its old one, and a destroyed one for neither.
TEST_F(Textures, SharingFollowsRenamesAndDestruction) {
    WriteFile("moss_a.bmp", Bmp24(2, 2, 1, 1, 1));
    WriteFile("moss_b.bmp", Bmp24(2, 2, 2, 2, 2));
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("moss_a", nullptr, &a, 0, 0), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("moss_b", nullptr, &b, 0, 0), 0);
    ASSERT_EQ(zar3DAPI_ChangeTextureFile(a, "moss_b"), 0);
    void* again = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("MOSS_B.bmp", nullptr, &again, 0, 0), 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(C(a)->refCount, 2);
    void* fresh = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("moss_a", nullptr, &fresh, 0, 0), 0);
    EXPECT_NE(fresh, a);
    EXPECT_EQ(TextureIndex(C(fresh)), TextureContainerCount());
    zar3DAPI_DestroyTexture(&again);
    void* copy = a;
    zar3DAPI_DestroyTexture(&copy);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("moss_b", nullptr, &again, 0, 0), 0);
    EXPECT_EQ(again, b);
    // Destroyed in the middle of the list: the later ones move up a place.
    const int freshIndex = TextureIndex(C(fresh));
    zar3DAPI_DestroyTexture(&again);
    copy = b;
    zar3DAPI_DestroyTexture(&copy);
    EXPECT_EQ(TextureIndex(C(fresh)), freshIndex - 1);
    EXPECT_EQ(TextureAt(freshIndex - 1), C(fresh));
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("moss_b", nullptr, &b, 0, 0), 0);
    EXPECT_EQ(TextureIndex(C(b)), TextureContainerCount());
    EXPECT_EQ(C(b)->refCount, 1);
}

// Random creations (in any spelling of three files), extra references, destructions and
// renames against a plain model of the list: a request answers the earliest container of its
// file in list order, and every container keeps its place, its reference count and its file.
TEST_F(Textures, RandomSharingMatchesAWalkOfTheList) {
    const char* const kFiles[] = {"ash", "birch", "cedar"};
    const char* const kSpellings[] = {"%s", "%s.bmp", "%s.BMP"};
    for (int i = 0; i < 3; ++i) WriteFile(std::string(kFiles[i]) + ".bmp", Bmp24(2, 2, (unsigned char)i, 0, 0));
    struct Entry {
        void* handle;
        int file;
        int refs;
    };
    std::vector<Entry> list;  // the file containers this test made, in list order
    const int base = TextureContainerCount();
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned op = rng() % 8;
        if (op < 4 || list.empty()) {
            const int file = (int)(rng() % 3);
            char name[32];
            std::snprintf(name, sizeof name, kSpellings[rng() % 3], kFiles[file]);
            if (rng() % 2) name[0] = (char)std::toupper((unsigned char)name[0]);
            void* t = nullptr;
            ASSERT_EQ(zar3DAPI_CreateTextureFromFile(name, nullptr, &t, 0, 0), 0);
            auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.file == file; });
            if (it != list.end()) {
                EXPECT_EQ(t, it->handle) << name;
                ++it->refs;
            } else {
                list.push_back({t, file, 1});
            }
        } else if (op < 5) {
            Entry& e = list[rng() % list.size()];
            ASSERT_EQ(zar3DAPI_AddTextureRef(e.handle), 0);
            ++e.refs;
        } else if (op < 7) {
            const size_t at = rng() % list.size();
            void* copy = list[at].handle;
            ASSERT_EQ(zar3DAPI_DestroyTexture(&copy), 0);
            if (--list[at].refs == 0) list.erase(list.begin() + (long)at);
        } else {
            Entry& e = list[rng() % list.size()];
            e.file = (int)(rng() % 3);
            ASSERT_EQ(zar3DAPI_ChangeTextureFile(e.handle, kFiles[e.file]), 0);
        }
        ASSERT_EQ(TextureContainerCount(), base + (int)list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(TextureIndex(C(list[i].handle)), base + (int)i + 1);
            EXPECT_EQ(C(list[i].handle)->refCount, list[i].refs);
            EXPECT_NE(std::strstr(C(list[i].handle)->name, kFiles[list[i].file]), nullptr);
        }
        if (HasFailure()) return;
    }
}

TEST_F(Textures, ThoseWhoseFileDisappearedBindAsNothing) {
    WriteFile("gone.bmp", Bmp24(2, 2, 9, 9, 9));
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("gone", nullptr, &t, 0, 0), 0);
    std::filesystem::remove(data / "gone.bmp");
    zar3DAPI_RecreateTextures();
    EXPECT_EQ(zar3DAPI_GetTextureInterface(t), nullptr);
    EXPECT_EQ(zar3DAPI_PreLoadTexture(t), kFail);
    ULONG lods = 5;
    EXPECT_EQ(zar3DAPI_GetTextureNumLODs(t, &lods), 0);
    EXPECT_EQ(lods, 0u);
    EXPECT_EQ(zar3DAPI_SetTexture(0, t), 0);  // binds nothing
}

}  // namespace

namespace {

using render_test::DdsDxt1;
using render_test::RenderFixture;

class CubeTextures : public RenderFixture {
protected:
    void TearDown() override {
        SetTextureSizeLevel(1);
        SetTextureProcessing({});
        RenderFixture::TearDown();
    }
};

TEST_F(CubeTextures, SizeLevelNeverShrinksALargeCubeBelow64) {
    WriteFile("c512.dds", DdsDxt1(512, 512, true));
    WriteFile("c128.dds", DdsDxt1(128, 128, true));
    WriteFile("c64.dds", DdsDxt1(64, 64, true));
    SetTextureSizeLevel(3);
    const struct {
        const char* file;
        ULONG edge;
    } cases[] = {{"c512.dds", 128}, {"c128.dds", 64}, {"c64.dds", 16}};
    for (const auto& c : cases) {
        void* t = nullptr;
        ASSERT_EQ(zar3DAPI_CreateCubeTextureFromFile(c.file, nullptr, &t, 0, 0), 0) << c.file;
        ULONG w = 0, h = 0;
        zar3DAPI_GetTextureSize(t, &w, &h);
        EXPECT_EQ(w, c.edge) << c.file;
        EXPECT_EQ(static_cast<TextureContainer*>(t)->type, (ULONG)TEXTYPE_CUBE);
        // Cubes are not locked: only 2D textures are.
        void* bits = nullptr;
        LONG pitch = 0;
        EXPECT_EQ(zar3DAPI_LockTexture(t, &bits, &pitch, 0), (LONG)0x80004005);
    }
}

int g_fills = 0;
HRESULT CountingFill(IDirect3DCubeTexture8*) {
    ++g_fills;
    return 0;
}

TEST_F(CubeTextures, OneSharedNormalizationCubeGrowsOnDemand) {
    // The generator is counted in place of the real one.
    TextureProcessing processing = {};
    processing.fillNormalizationCube = CountingFill;
    SetTextureProcessing(processing);
    void *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(64, &a), 0);
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(32, &b), 0);
    EXPECT_EQ(a, b);
    auto* cube = static_cast<TextureContainer*>(a);
    EXPECT_EQ(cube->refCount, 2);
    EXPECT_EQ(cube->width, 64u);
    EXPECT_EQ(g_fills, 1);
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(128, &c), 0);
    EXPECT_EQ(c, a);  // the same container, rebuilt at the new edge
    EXPECT_EQ(cube->width, 128u);
    EXPECT_EQ(g_fills, 2);
    EXPECT_EQ(cube->refCount, 3);
}

}  // namespace
