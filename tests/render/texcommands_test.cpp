// The texture reports, the texture viewer commands and the texture commands of "3DAPI", typed
// into the console of a whole headless kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/platform/qzd3d.h"
#include "qz/platform/qzplatform.h"
#include "qz/qzKernel.h"
#include "render/local.h"
#include "render/texcommands.h"
#include "tests/render/fixture.h"

using namespace qz::render;

namespace {

// The console takes a plain function as its output, which cannot carry a test object along, so the
// collected text is kept here.
std::string g_output;

// Appends the printed text without its colour markers, so that the tests can compare plain
// strings.
int Capture(char* text) {
    // Colour markers are "~" and four bytes.
    for (const char* p = text; *p; ++p) {
        if (*p == '~') {
            // Steps onto the last byte of the marker and leaves the final step to the outer loop:
            // "~abcdX" adds only "X". Testing p[1] stops a marker cut short at the terminator
            // instead of running past it.
            for (int i = 0; i < 4 && p[1]; ++i) ++p;
            continue;
        }
        g_output += *p;
    }
    return 1;
}

// Starts a whole headless kernel for each test, with its own data directory, captured console
// output and a clock that moves only when the test sets it.
class TextureCommands : public ::testing::Test {
protected:
    // Carries the process id in its name, so test processes running at once do not share files.
    // The textures loaded by name are written here.
    std::filesystem::path data;

    void SetUp() override {
        data = std::filesystem::temp_directory_path() / ("qz_texcommands_" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        // The directory and the backend have to be chosen before the kernel starts, as
        // initialization works with them.
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        qzPlatform_SetBackend(QZ_BACKEND_HEADLESS);
        ASSERT_EQ(zarKernel_Initialize(nullptr, 0), 0);
        zarConsole_SetOutput(Capture);
        // The texture lists print ages in seconds. At tick 5000 a texture that has not been bound
        // yet shows as 5s, which the expected lines rely on.
        zarTimer_SetSystemTick(5000);
        // With no time passing per frame, the viewer's time limit runs only by what
        // ViewerAfterFrame sets.
        zarTimer_SetSystemDeltaTicks(0);
        g_output.clear();
    }
    void TearDown() override {
        // Detached before the kernel goes down, so nothing printed during the shutdown reaches
        // Capture.
        zarConsole_SetOutput(nullptr);
        zarKernel_Finalize();
        // With an error code the removal reports a failure without throwing, so a leftover
        // directory does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }

    // What the line printed.
    static std::string Run(const char* line) {
        // Drops what earlier commands and frames printed, so the returned text belongs to this
        // line alone and can be compared whole.
        g_output.clear();
        zarConsole_ExecuteString(line);
        return g_output;
    }

    // Writes into the data directory, so the tests can load the file by its bare name.
    void WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) const {
        FILE* f = std::fopen((data / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The handles given out by the API are pointers to the containers; this gives the tests access
    // to the fields behind them.
    static TextureContainer* C(void* t) { return static_cast<TextureContainer*>(t); }
    static IDirect3DDevice8* Device3D() { return static_cast<IDirect3DDevice8*>(zarKernel_GetDevice()); }

    // A manual texture of one colour, with a chain whose level 2 is green.
    static void* Marked(DWORD colour) {
        std::vector<DWORD> texels(16 * 16, colour);
        void* t = nullptr;
        // The last argument is the pitch of the source: 16 texels of 4 bytes are 64.
        EXPECT_EQ(zar3DAPI_CreateTextureFromMemory(16, 16, "a8r8g8b8", 1, &t, 1, "a8r8g8b8", texels.data(), 64), 0);
        auto* texture = static_cast<IDirect3DTexture8*>(C(t)->texture);
        D3DLOCKED_RECT rect;
        // Level 2 of a 16 x 16 texture is 16 / 4 = 4 texels wide and high. Its rows are Pitch
        // bytes apart, hence the division by 4 when indexing in DWORDs.
        EXPECT_EQ(texture->LockRect(2, &rect, nullptr, 0), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) static_cast<DWORD*>(rect.pBits)[y * rect.Pitch / 4 + x] = 0xFF00FF00;
        texture->UnlockRect(2);
        return t;
    }

    // The centre of the viewer's rectangle after one frame of `ms` milliseconds.
    static D3DCOLOR ViewerAfterFrame(ULONG ms) {
        // The time is set before the frame, since the frame is what uses it up.
        zarTimer_SetSystemDeltaTicks(ms);
        zarKernel_Render();
        UINT w = 0, h = 0;
        // Without a buffer the call only yields the size, and the point sampled below follows the
        // size of the picture.
        qzD3D_GetPresentedPicture(Device3D(), FALSE, &w, &h, nullptr, 0);
        return qzD3D_PresentedPixel(Device3D(), (UINT)(0.8 * w), (UINT)(0.2 * h)) & 0xFFFFFF;
    }

    // Indexes count from 1, so the number of containers is also the last valid index and 0 stands
    // for no texture.
    static int Index(void* t) { return TextureIndex(C(t)); }
};

// The texture is red on level 0 and green on level 2, so the colour at the viewer's centre tells
// both whether it is shown and which level is drawn.
TEST_F(TextureCommands, ShowTextureLevelAndTime) {
    void* t = Marked(0xFFFF0000);
    while (TextureContainerCount() < 3) Marked(0xFF0000FF);
    // With a black background a stopped viewer reads as 0. The blue textures made above only
    // ensure that index 3 exists.
    zarKernel_SetBackgroundColor(0xFF000000);
    char line[64];
    // "ShowTexture i": its own level, for 10 seconds.
    std::snprintf(line, sizeof line, "3dapi:ShowTexture %d", Index(t));
    Run(line);
    EXPECT_EQ(ViewerAfterFrame(0), 0xFF0000u);
    EXPECT_EQ(ViewerAfterFrame(9000), 0xFF0000u);
    // The frames add up to 0 + 9000 + 1001 = 10001 ms, just over the limit of 10000. The frame
    // that crosses it still draws, and only the next one is empty.
    EXPECT_EQ(ViewerAfterFrame(1001), 0xFF0000u);  // drawn, then its time ran out
    EXPECT_EQ(ViewerAfterFrame(0), 0u);
    // "i 2 5000": level 2 for 5 seconds.
    std::snprintf(line, sizeof line, "3dapi:ShowTexture %d 2 5000", Index(t));
    Run(line);
    EXPECT_EQ(ViewerAfterFrame(4000), 0x00FF00u);
    // Here 4000 + 1001 = 5001 ms passes the limit of 5000 given on the line, with the same last
    // drawn frame.
    EXPECT_EQ(ViewerAfterFrame(1001), 0x00FF00u);
    EXPECT_EQ(ViewerAfterFrame(0), 0u);
    // "i 0 0": level 0 without a time limit.
    std::snprintf(line, sizeof line, "3dapi:ShowTexture %d 0 0", Index(t));
    Run(line);
    EXPECT_EQ(ViewerAfterFrame(100000), 0xFF0000u);
    EXPECT_EQ(ViewerAfterFrame(100000), 0xFF0000u);
    // An index without a texture stops the viewer; so does destroying the shown texture.
    Run("3dapi:ShowTexture 0");
    EXPECT_EQ(ViewerAfterFrame(0), 0u);
    EXPECT_EQ(ShownTextureIndex(), 0);
    Run("3dapi:ShowTexture 3");
    EXPECT_EQ(ShownTextureIndex(), 3);
    std::snprintf(line, sizeof line, "3dapi:ShowTexture %d 0 0", Index(t));
    Run(line);
    EXPECT_EQ(ViewerAfterFrame(0), 0xFF0000u);
    // The viewer runs without a time limit at this point, so only the destruction can end it; it
    // must not go on drawing a texture that is gone.
    zar3DAPI_DestroyTexture(&t);
    EXPECT_EQ(ViewerAfterFrame(0), 0u);
}

// The two commands run against their names: Next goes towards lower indexes and Prev towards
// higher ones. At either end the index stays where it is instead of wrapping round.
TEST_F(TextureCommands, NextAndPreviousStopAtTheEnds) {
    while (TextureContainerCount() < 3) Marked(0xFF0000FF);
    const int last = TextureContainerCount();
    // Starts from the state in which nothing has been shown, whatever was shown before.
    ResetShownTextureIndex();
    Run("3dapi:ShowNextTexture");
    EXPECT_EQ(ShownTextureIndex(), 1);  // nothing shown yet: texture 1
    Run("3dapi:ShowNextTexture");
    EXPECT_EQ(ShownTextureIndex(), 1);  // never below 1
    Run("3dapi:ShowPrevTexture");
    EXPECT_EQ(ShownTextureIndex(), 2);
    char line[64];
    std::snprintf(line, sizeof line, "3dapi:ShowTexture %d", last);
    Run(line);
    Run("3dapi:ShowPrevTexture");
    EXPECT_EQ(ShownTextureIndex(), last);  // the last one again
    Run("3dapi:ShowNextTexture");
    EXPECT_EQ(ShownTextureIndex(), last - 1);
}

TEST_F(TextureCommands, EnableTextureAndInvalidIndexes) {
    while (TextureContainerCount() < 2) Marked(0xFF0000FF);
    // Disabling leaves the texture in its place. Binding it still succeeds, but the device
    // receives a null texture for the stage.
    EXPECT_EQ(Run("3dapi:EnableTexture 2 0"), "\nTexture 2 disabled");
    ASSERT_EQ(zar3DAPI_SetTexture(0, TextureAt(2)), 0);
    // Starts as a pointer that is not null, so the null found below must have been stored by
    // GetTexture. It is never followed.
    IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
    ASSERT_EQ(Device3D()->GetTexture(0, &bound), 0);
    EXPECT_EQ(bound, nullptr);  // binds as nothing
    EXPECT_EQ(Run("3dapi:EnableTexture 2 1"), "\nTexture 2 enabled");
    // One past the last index. Together with 0 and -1 it tries both ends of the range.
    const std::string beyond = std::to_string(TextureContainerCount() + 1);
    // The commands word their refusals in three different ways, so each row carries its own exact
    // text.
    const struct {
        std::string line, printed;
    } invalid[] = {
        {"3dapi:EnableTexture 0 1", "\nInvalid texture index"},
        {"3dapi:EnableTexture " + beyond + " 1", "\nInvalid texture index"},
        {"3dapi:SetTextureLOD -1 1", "\nError: invalid texture index"},
        {"3dapi:ChangeTextureFormat " + beyond + " r5g6b5", "\nError: invalid texture index"},
        {"3dapi:FadeTextureMipMaps 0", "\nError: invalid texture index"},
        {"3dapi:PrintDetailed " + beyond, "\nwrong texture index"},
        {"3dapi:PrintDetailed 0", "\nwrong texture index"},
    };
    for (const auto& c : invalid) EXPECT_EQ(Run(c.line.c_str()), c.printed) << c.line;
}

// The setting divides the size of textures loaded from files: with 2, a 32 x 32 file gives 16 x
// 16. Textures loaded with TEXFLAG_FULLSIZE are exempt. A second argument of 1 reloads at once;
// otherwise the change waits for the next reload.
TEST_F(TextureCommands, TextureSizeAppliesAtReloadOrAtOnce) {
    WriteFile("wall.tga", render_test::Tga32(32, 32, 0xFF204060));
    WriteFile("full.tga", render_test::Tga32(32, 32, 0xFF204060));
    void *wall = nullptr, *full = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("wall.tga", "a8r8g8b8", &wall, 0, 0), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("full.tga", "a8r8g8b8", &full, 0, TEXFLAG_FULLSIZE), 0);
    EXPECT_EQ(Run("3dapi:TextureSize 2"), "Texture size = 2");
    EXPECT_EQ(C(wall)->width, 32u);  // nothing reloaded yet
    EXPECT_EQ(Run("3dapi:TextureSize 2 1"), "Texture size = 2");
    EXPECT_EQ(C(wall)->width, 16u);
    EXPECT_EQ(C(full)->width, 32u);
    // 0 is raised to 1, the smallest divisor. The wall keeps its 16 until ReloadTextures below
    // brings it back to 32.
    EXPECT_EQ(Run("3dapi:TextureSize 0"), "Texture size = 1");
    EXPECT_EQ(Run("3dapi:TextureSize"), "Texture size = 1");
    Run("3dapi:ReloadTextures");
    EXPECT_EQ(C(wall)->width, 32u);
    EXPECT_EQ(Run("3dapi:MipMaps"), "MipMaps = 1");
    EXPECT_EQ(Run("3dapi:MipMaps 0"), "MipMaps = 0");
    Run("3dapi:MipMaps 1");
    // The amount varies, so only the start of the line is checked: rfind from position 0 matches
    // there or not at all.
    EXPECT_EQ(Run("3dapi:FreeTexMem").rfind("Free texture memory = ", 0), 0u);
}

// RecreateTextures passes over a texture only when it has both flags. The two textures differ in
// TEXFLAG_KEEPFORMAT alone, so the one with TEXFLAG_FULLSIZE by itself must be rebuilt.
TEST_F(TextureCommands, RecreateSkipsFullSizeKeepFormatFiles) {
    WriteFile("a.tga", render_test::Tga32(32, 32, 0xFF204060));
    WriteFile("b.tga", render_test::Tga32(32, 32, 0xFF204060));
    WriteFile("small.tga", render_test::Tga32(8, 8, 0xFF204060));
    void *a = nullptr, *kept = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("a.tga", "a8r8g8b8", &a, 0, TEXFLAG_FULLSIZE), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("b.tga", "a8r8g8b8", &kept, 0, TEXFLAG_FULLSIZE | TEXFLAG_KEEPFORMAT),
              0);
    // Both are pointed at the small file; only a rebuild reads it.
    EXPECT_EQ(Run("3dapi:ChangeTextureFile a.tga small.tga"), "Texture file changed OK");
    EXPECT_EQ(Run("3dapi:ChangeTextureFile b.tga small.tga"), "Texture file changed OK");
    EXPECT_EQ(C(a)->width, 32u);
    EXPECT_NE(Run("3dapi:ChangeTextureFile nothing.tga small.tga").find("Texture not found: 'nothing.tga'"),
              std::string::npos);
    // After the changes above, small.tga is the name of both textures. The lookup therefore
    // succeeds, and the failure comes from the file that does not exist, which has a message of
    // its own.
    EXPECT_NE(Run("3dapi:ChangeTextureFile small.tga missing.tga").find("Texture file changing failed"),
              std::string::npos);
    Run("3dapi:RecreateTextures");
    EXPECT_EQ(C(a)->width, 8u);
    EXPECT_EQ(C(kept)->width, 32u);
}

// Fading needs a mip chain. On a texture with one level the command prints nothing and starts no
// fade, but it marks the texture, so that the next reload builds the chain and a second try works.
TEST_F(TextureCommands, FadeWithoutMipsFailsSilentlyAndPreparesAChain) {
    WriteFile("plain.tga", render_test::Tga32(16, 16, 0xFF204060));
    void* t = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("plain.tga", "a8r8g8b8", &t, 0, 0), 0);
    ULONG levels = 0;
    zar3DAPI_GetTextureNumLODs(t, &levels);
    ASSERT_EQ(levels, 1u);
    const std::string line = "3dapi:FadeTextureMipMaps " + std::to_string(Index(t));
    EXPECT_EQ(Run(line.c_str()), "");
    EXPECT_EQ(C(t)->fade, 0);
    Run("3dapi:ReloadTextures");
    zar3DAPI_GetTextureNumLODs(t, &levels);
    // A full chain for 16 x 16 has the sizes 16, 8, 4, 2 and 1, which makes 5 levels.
    EXPECT_EQ(levels, 5u);
    // The first number after the index is the multiplier, stored as fadeMult.
    EXPECT_EQ(Run((line + " 2 1").c_str()), "");
    EXPECT_EQ(C(t)->fade, 1);
    EXPECT_EQ(C(t)->fadeMult, 2.0f);
    const std::string change = "3dapi:ChangeTextureFormat " + std::to_string(Index(t));
    EXPECT_EQ(Run((change + " r5g6b5").c_str()), "\nFormat changed OK!");
    EXPECT_EQ(Run((change + " nonsense").c_str()), "\nFormat changing failed");
}

// The expected lines match the column widths exactly, so a change to the report's format has to be
// repeated here.
TEST_F(TextureCommands, ListReportLinesAndTotals) {
    WriteFile("wall.tga", render_test::Tga32(32, 32, 0xFF204060));
    void *wall = nullptr, *manual = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile("wall.tga", "a8r8g8b8", &wall, 0, 0), 0);
    ASSERT_EQ(zar3DAPI_CreateTextureFromMemory(8, 8, "r5g6b5", 0, &manual, 0, nullptr, nullptr, 0), 0);
    zar3DAPI_EnableTexture(manual, 0);
    const int count = TextureContainerCount();
    const std::string all = Run("3dapi:PrintTextures");
    char expected[256];
    // F marks a texture that comes from a file, M one filled by the program. 32 x 32 texels of 4
    // bytes are 4096 bytes, shown as 4KB.
    std::snprintf(expected, sizeof expected, "\n    %3d: wall.tga     F [1:0]    5s   32x  32 \ta8r8g8b8/a8r8g8b8    4KB",
                  Index(wall));
    EXPECT_NE(all.find(expected), std::string::npos) << all;
    // 8 x 8 texels of 2 bytes are 128 bytes, which round down to 0KB. A texture without a name is
    // listed as a question mark.
    std::snprintf(expected, sizeof expected, "\n    %3d: ?            M [1:0]    5s    8x   8 \t  r5g6b5/  r5g6b5    0KB disabled",
                  Index(manual));
    EXPECT_NE(all.find(expected), std::string::npos) << all;
    EXPECT_EQ(all.rfind("\n3DAPI Textures:", 0), 0u);
    // Uses the counted number instead of 2, because the kernel may hold textures of its own.
    std::snprintf(expected, sizeof expected, "\nTotal:         %4d", count);
    EXPECT_NE(all.find(expected), std::string::npos) << all;
    EXPECT_NE(all.find("\nFrom File:        1    4KB"), std::string::npos) << all;
    // Only what was bound in the last second: the wall, numbered from 1.
    zarTimer_SetSystemTick(20000);
    zar3DAPI_SetTexture(0, wall);
    // 999 ms after the binding the wall still counts as recent, with an age of 0s. At 21000
    // exactly 1000 ms have passed and it drops out, so the limit itself is excluded.
    zarTimer_SetSystemTick(20999);
    const std::string recent = Run("3dapi:PrintSceneTextures");
    EXPECT_NE(recent.find("\n      1: wall.tga     F [1:0]    0s"), std::string::npos) << recent;
    EXPECT_NE(recent.find("\nTotal:            1    4KB"), std::string::npos) << recent;
    zarTimer_SetSystemTick(21000);
    EXPECT_NE(Run("3dapi:PrintSceneTextures").find("\nTotal:            0    0KB"), std::string::npos);
    // Ages stop at 999 seconds.
    zarTimer_SetSystemTick(5000000);
    // The wall was bound at 20000, so its age is 4980 seconds, which has to appear as 999.
    EXPECT_NE(Run("3dapi:PrintTextures").find("F [1:0]  999s"), std::string::npos);
}

// Compares a texture loaded from a resource with a generated cube map, which has no name and
// several levels.
TEST_F(TextureCommands, DetailedReportOfResourceAndCubeTextures) {
    TextureContainer* image = RestoringImage();
    ASSERT_NE(image, nullptr);
    const std::string report = Run(("3dapi:PrintDetailed " + std::to_string(TextureIndex(image))).c_str());
    // The restoring image is named by a number: printed as such, never followed as text.
    EXPECT_NE(report.find("\nresname    = #118"), std::string::npos) << report;
    EXPECT_NE(report.find("\nrestype    = image"), std::string::npos);
    EXPECT_NE(report.find("\nsource     = resource"), std::string::npos);
    EXPECT_NE(report.find("\ntype       = 2d"), std::string::npos);
    EXPECT_NE(report.find("\nreal fmt   = a4r4g4b4"), std::string::npos);
    EXPECT_NE(report.find("\nresolution = 256 x 64"), std::string::npos);
    // A level is described as a surface, of a texture or of a cube alike.
    EXPECT_NE(report.find("\ndetailed texture surface info:\nlevel cnt  = 1\nformat     = a4r4g4b4\ntype       = surface"),
              std::string::npos) << report;
    char texture[32];
    // Only the low 32 bits of the pointer are printed, so the expected text cuts it in the same
    // way.
    std::snprintf(texture, sizeof texture, "\ntexture    = 0x%08x", (unsigned)(uintptr_t)image->texture);
    EXPECT_NE(report.find(texture), std::string::npos);
    void* cube = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(8, &cube), 0);
    const std::string cubeReport = Run(("3dapi:PrintDetailed " + std::to_string(Index(cube))).c_str());
    EXPECT_NE(cubeReport.find("\nresname    = NULL\nrestype    = NULL"), std::string::npos) << cubeReport;
    // A cube with an edge of 8 has the levels 8, 4, 2 and 1.
    EXPECT_NE(cubeReport.find("\nlevel cnt  = 4\nformat     = x8r8g8b8\ntype       = surface"),
              std::string::npos) << cubeReport;
    EXPECT_NE(cubeReport.find("\nresolution = 8 x 8"), std::string::npos);
    // A cube counts one face per level: 64 x 64 and its chain, 4 bytes a texel, are 21 KB.
    void* big = nullptr;
    ASSERT_EQ(zar3DAPI_CreateNormalizationCubemap(64, &big), 0);
    // Asking for a second cube returns the existing handle, and the 64 x 64 in the list below
    // shows that it now has the new size.
    ASSERT_EQ(big, cube);
    char expected[128];
    // The seven levels from 64 down to 1 hold 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 = 21844
    // bytes, which is 21KB after rounding down.
    std::snprintf(expected, sizeof expected, "\n    %3d: ?            F [7:0]    5s   64x  64 \tx8r8g8b8/ Unknown   21KB",
                  Index(cube));
    const std::string list = Run("3dapi:PrintTextures");
    EXPECT_NE(list.find(expected), std::string::npos) << list;
}

}  // namespace
