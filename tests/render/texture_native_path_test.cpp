// Native absolute paths handed to the texture functions: the lookup answers the drive form,
// and the texture is made from the file (and shared with the drive-form request).
#include "fixture.h"

namespace {

using render_test::RenderFixture;

// Checks that a native absolute path, built from the fixture's data folder, and the drive-form
// path from DrivePath lead to the same file and the same texture handle, and that a missing file
// makes both the lookup and the creation fail.
class NativePathTest : public RenderFixture {};

TEST_F(NativePathTest, FindAnswersTheDriveFormOfAnExistingFile) {
    WriteFile("native/Crate.bmp", render_test::Bmp24(4, 4, 10, 20, 30));
    const std::string native = (data / "native/Crate.bmp").string();
    char found[256] = "";
    ASSERT_EQ(zar3DAPI_FindTextureFile(native.c_str(), found), 0);
    std::string expected = DrivePath("native/Crate.bmp");
    // The lookup answers in lower case, so the expected path is folded before the comparison; the
    // cast to unsigned char keeps tolower defined for negative char values.
    for (char& c : expected) c = (char)std::tolower((unsigned char)c);
    EXPECT_EQ(std::string(found), expected);
}

TEST_F(NativePathTest, TexturesFromNativeAndDrivePathsAreTheSame) {
    WriteFile("native/a.bmp", render_test::Bmp24(4, 4, 200, 100, 50));
    const std::string native = (data / "native/a.bmp").string();
    void* fromNative = nullptr;
    void* fromDrive = nullptr;
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile(native.c_str(), nullptr, &fromNative, 1, 0), 0);
    ASSERT_NE(fromNative, nullptr);
    EXPECT_NE(zar3DAPI_GetTextureInterface(fromNative), nullptr);
    ASSERT_EQ(zar3DAPI_CreateTextureFromFile(DrivePath("native/a.bmp").c_str(), nullptr, &fromDrive, 1, 0), 0);
    // Equal handles show that the second request was answered with the existing texture, which is
    // why two destroy calls follow for one texture.
    EXPECT_EQ(fromDrive, fromNative);
    zar3DAPI_DestroyTexture(&fromDrive);
    zar3DAPI_DestroyTexture(&fromNative);
}

TEST_F(NativePathTest, AMissingNativeFileIsNotFound) {
    char found[256] = "unchanged";
    const std::string missing = (data / "nowhere/none.bmp").string();
    EXPECT_LT(zar3DAPI_FindTextureFile(missing.c_str(), found), 0);
    void* texture = nullptr;
    EXPECT_LT(zar3DAPI_CreateTextureFromFile(missing.c_str(), nullptr, &texture, 1, 0), 0);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
