// Screenshots: the run's folder, the numbering, the picture itself, and failures that write
// nothing and say so.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "qz/platform/d3dx8.h"

using namespace qz::kernel;
namespace fs = std::filesystem;

namespace {

void MarkCorner() {
    // A green patch near the top-left corner shows the picture's orientation and offset.
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    D3DRECT patch = {10, 20, 40, 30};
    device->Clear(1, &patch, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
}

struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t At(UINT x, UINT y) const { return pixels[(size_t)y * width + x]; }
};

Picture Presented() {
    Picture p;
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    qzD3D_GetPresentedPicture(device, FALSE, &p.width, &p.height, nullptr, 0);
    p.pixels.resize((size_t)p.width * p.height);
    qzD3D_GetPresentedPicture(device, FALSE, &p.width, &p.height, p.pixels.data(), p.width * 4);
    for (uint32_t& v : p.pixels) v &= 0xFFFFFF;
    return p;
}

Picture Load(const fs::path& path) {
    Picture p;
    const std::string bytes = ReadFile(path);
    D3DXIMAGE_INFO info = {};
    if (bytes.empty() || FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), (UINT)bytes.size(), &info))) return p;
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(zarKernel_GetDevice());
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(device->CreateImageSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, &surface))) return p;
    if (SUCCEEDED(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bytes.data(), (UINT)bytes.size(), nullptr,
                                                  D3DX_FILTER_NONE, 0, nullptr))) {
        D3DLOCKED_RECT locked = {};
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        p.width = info.Width;
        p.height = info.Height;
        for (UINT y = 0; y < p.height; ++y)
            for (UINT x = 0; x < p.width; ++x)
                p.pixels.push_back(((const uint32_t*)((const char*)locked.pBits + (size_t)y * locked.Pitch))[x] & 0xFFFFFF);
        surface->UnlockRect();
    }
    surface->Release();
    return p;
}

class ScreenshotTest : public KernelOutputTest {
protected:
    // The run's folder, natively.
    fs::path RunFolder() {
        std::string name = ScreenshotFolderName();
        for (char& c : name)
            if (c == '\\') c = '/';
        return fs::path(dataDir) / name;
    }
    void StartAndDraw() {
        Start();
        zarKernel_SetBackgroundColor(0xFF2040C0);
        zarKernel_SetAfterRenderRoutine(MarkCorner);
        ASSERT_EQ(zarKernel_Render(), 0);
    }
};

TEST_F(ScreenshotTest, NumberedPicturesInTheRunsFolder) {
    StartAndDraw();
    EXPECT_TRUE(std::regex_match(ScreenshotFolderName(), std::regex(R"(screenshots\\\d{4}y\d\dm\d\dd_\d\d_\d\d)")))
        << ScreenshotFolderName();
    EXPECT_FALSE(fs::exists(fs::path(dataDir) / "screenshots"));  // made on first use only
    zarConsole_ExecuteString("Kernel:ScreenShot");
    zarConsole_ExecuteString("Kernel:ScreenShot");
    EXPECT_TRUE(fs::is_regular_file(RunFolder() / "shot0001.bmp"));
    EXPECT_TRUE(fs::is_regular_file(RunFolder() / "shot0002.bmp"));
    EXPECT_NE(Plain(Printed()).find(std::string(ScreenshotFolderName()) + "\\shot0002"), std::string::npos);
    EXPECT_EQ(ReadFile(RunFolder() / "shot0001.bmp").substr(0, 2), "BM");
    // Nothing is left beside the pictures.
    EXPECT_EQ(std::distance(fs::directory_iterator(RunFolder()), fs::directory_iterator()), 2);
}

TEST_F(ScreenshotTest, NumbersContinueAfterThePicturesInTheScreenshotsFolder) {
    fs::create_directories(fs::path(dataDir) / "screenshots");
    std::ofstream(fs::path(dataDir) / "screenshots/shot0041.bmp") << "x";
    std::ofstream(fs::path(dataDir) / "screenshots/x1234567890.bmp") << "x";  // ten digits: no shot number
    StartAndDraw();
    zarConsole_ExecuteString("Kernel:ScreenShot");
    EXPECT_TRUE(fs::exists(RunFolder() / "shot0042.bmp"));
}

// A second run started in the same minute shares the folder: its numbers continue after the
// first run's pictures instead of overwriting them.
TEST_F(ScreenshotTest, NumbersContinueAfterThePicturesOfTheRunsOwnFolder) {
    StartAndDraw();
    fs::create_directories(RunFolder());
    std::ofstream(RunFolder() / "shot0007.bmp") << "first run's";
    zarConsole_ExecuteString("Kernel:ScreenShot");
    EXPECT_TRUE(fs::exists(RunFolder() / "shot0008.bmp"));
    EXPECT_EQ(ReadFile(RunFolder() / "shot0007.bmp"), "first run's");
}

TEST_F(ScreenshotTest, ThePictureIsTheClientAreaClippedToTheScreen) {
    StartAndDraw();
    const Picture presented = Presented();
    ASSERT_EQ(presented.width, 800u);
    ASSERT_EQ(presented.At(15, 25), 0x00FF00u);

    ASSERT_EQ(zar3DAPI_MakeShot("whole"), 0);
    ASSERT_EQ(zar3DAPI_MakeShot("whole.png"), 0);
    for (const char* file : {"whole.bmp", "whole.png"}) {
        SCOPED_TRACE(file);
        const Picture shot = Load(fs::path(dataDir) / file);
        EXPECT_EQ(shot.width, presented.width);
        EXPECT_EQ(shot.height, presented.height);
        EXPECT_TRUE(shot.pixels == presented.pixels);
    }
    EXPECT_EQ(ReadFile(fs::path(dataDir) / "whole.png").substr(1, 3), "PNG");

    // Partly off the screen: only the visible part, from the client origin.
    HWND window = zarKernel_GetWindow();
    SetWindowPos(window, nullptr, -100, -50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    ASSERT_LT(origin.x, 0);
    ASSERT_EQ(zar3DAPI_MakeShot("clipped"), 0);
    const Picture clipped = Load(fs::path(dataDir) / "clipped.bmp");
    ASSERT_EQ(clipped.width, 800u + (UINT)origin.x);
    ASSERT_EQ(clipped.height, 600u + (UINT)origin.y);
    bool same = true;
    for (UINT y = 0; y < clipped.height && same; ++y)
        for (UINT x = 0; x < clipped.width && same; ++x)
            same = clipped.At(x, y) == presented.At(x - (UINT)origin.x, y - (UINT)origin.y);
    EXPECT_TRUE(same);
}

TEST_F(ScreenshotTest, NamesAndFormatsOfTheCommand) {
    StartAndDraw();
    zarConsole_ExecuteString("Kernel:ScreenShot title.png");
    zarConsole_ExecuteString("Kernel:ScreenShot .png");
    zarConsole_ExecuteString("Kernel:ScreenShot");
    EXPECT_EQ(ReadFile(RunFolder() / "title.png").substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(RunFolder() / "shot0001.png").substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(RunFolder() / "shot0002.bmp").substr(0, 2), "BM");
    // A name stays inside the run's folder.
    Printed().clear();
    zarConsole_ExecuteString("Kernel:ScreenShot ..\\..\\escape.png");
    EXPECT_FALSE(fs::exists(fs::path(dataDir) / "escape.png"));
    EXPECT_NE(Plain(Printed()).find("Screenshot failed"), std::string::npos);
    // The name is printed as text, not used as a format.
    Printed().clear();
    ASSERT_EQ(zar3DAPI_MakeShot("p%d%s%n"), 0);
    EXPECT_NE(Plain(Printed()).find("p%d%s%n"), std::string::npos);
}

TEST_F(ScreenshotTest, FailuresWriteNothingAndSaySo) {
    StartAndDraw();
    // Too long: refused before anything is made.
    EXPECT_EQ(zar3DAPI_MakeShot(std::string(300, 'a').c_str()), kFail);
    EXPECT_NE(Plain(Printed()).find("Screenshot failed: the path is longer than 255 characters"), std::string::npos);

    // No front buffer: no file.
    qzD3D_InjectFault("GetFrontBuffer", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(zar3DAPI_MakeShot("nofront"), kFail);
    EXPECT_FALSE(fs::exists(fs::path(dataDir) / "nofront.bmp"));

    // A folder that cannot be made: the save fails, the user is told, nothing is left behind.
    std::ofstream(fs::path(dataDir) / "screenshots") << "a file, not a folder";
    Printed().clear();
    zarConsole_ExecuteString("Kernel:ScreenShot");
    const std::string out = Plain(Printed());
    EXPECT_NE(out.find("Screenshot failed: " + std::string(ScreenshotFolderName()) + "\\shot0001"), std::string::npos)
        << out;
    EXPECT_EQ(zar3DAPI_MakeShot("screenshots\\x"), kFail);
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 1) << "only the file";
}

TEST_F(ScreenshotTest, ADataFolderTooDeepForTheRunsFolderCreatesNothing) {
    const fs::path deep = fs::path(dataDir) / std::string(200, 'd');
    fs::create_directories(deep);
    setenv("QZ_DATA_DIR", deep.c_str(), 1);
    StartAndDraw();
    zarConsole_ExecuteString("Kernel:ScreenShot");
    EXPECT_NE(Plain(Printed()).find("Screenshot failed: the path is longer than 255 characters"), std::string::npos);
    EXPECT_FALSE(fs::exists(deep / "screenshots"));
}

}  // namespace
