// The texture search path and the texture-file lookup over a scratch data folder.
#include <unistd.h>

#include <cctype>

#include "qz/qzFileIO.h"
#include "tests/render/fixture.h"

namespace {

using render_test::RenderFixture;

class TexturePath : public RenderFixture {
protected:
    std::string root;  // the data folder as the lookup reports it: drive form, lower case

    void SetUp() override {
        RenderFixture::SetUp();
        char folder[256] = "";
        zarFileIO_GetFolder(folder, nullptr);
        root = folder;
        for (char& c : root) c = (char)std::tolower((unsigned char)c);
    }

    std::string Find(const char* name) {
        char found[256] = "";
        if (zar3DAPI_FindTextureFile(name, found) != 0) return "<not found>";
        return found;
    }
};

TEST_F(TexturePath, AddingOnlyGrowsAndSkipsPiecesOfTheList) {
    ResetTexturePathForTests();
    char list[1024] = "x";
    EXPECT_EQ(zar3DAPI_GetTexturePath(list), 0);
    EXPECT_STREQ(list, "");
    EXPECT_EQ(zar3DAPI_AddTexturePath("c:\\game\\bin\\"), 0);
    EXPECT_EQ(zar3DAPI_AddTexturePath("c:\\game\\"), 0);  // a piece of the list: nothing changes
    EXPECT_EQ(zar3DAPI_AddTexturePath("c:\\game\\bin\\"), 0);
    zar3DAPI_GetTexturePath(list);
    EXPECT_STREQ(list, "c:\\game\\bin\\");
    EXPECT_EQ(zar3DAPI_AddTexturePath("C:\\GAME\\BIN\\"), 0);  // compared with letter case
    EXPECT_EQ(zar3DAPI_SetTexturePath("d:\\art\\"), 0);          // adds, does not replace
    zar3DAPI_GetTexturePath(list);
    EXPECT_STREQ(list, "c:\\game\\bin\\;C:\\GAME\\BIN\\;d:\\art\\");
}

TEST_F(TexturePath, InitialisationAddsTheDataFolders) {
    char list[2048];
    zar3DAPI_GetTexturePath(list);
    std::string text(list);
    char folder[256] = "";
    zarFileIO_GetFolder(folder, nullptr);
    EXPECT_NE(text.find(std::string(folder) + "Models\\;"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(folder) + "Models\\Maps;"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(folder) + "Effects\\"), std::string::npos) << text;
}

TEST_F(TexturePath, LookupOrder) {
    WriteFile("wall.bmp", {1});
    WriteFile("wall.tga", {1});
    WriteFile("Mixed.BMP", {1});
    WriteFile("maps/wall2.tga", {1});
    WriteFile("release.dds", {1});
    // Pairs of neighbours in the extension table: the earlier one wins.
    for (const char* file : {"e1.dib", "e1.tga", "e2.tga", "e2.dds", "e3.dds", "e3.jpg", "e4.jpg", "e4.jpeg",
                             "e5.jpeg"})
        WriteFile(file, {1});
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"wall.bmp", root + "wall.bmp"},
        {"wall.png", root + "wall.bmp"},  // own extension finds nothing: the table's order
        {"wall", root + "wall.bmp"},
        {"MIXED", root + "mixed.bmp"},    // lower-cased result
        {"c:\\work\\art\\base\\maps\\wall2.tga", root + "maps\\wall2.tga"},  // after the base folder
        {"wall2.tga", root + "maps\\wall2.tga"},                               // the "maps\" subfolder
        {"release.2\\nothing.tga", root + "release.dds"},  // second stem cut at the folder's dot
        {"e1", root + "e1.dib"},
        {"e2", root + "e2.tga"},
        {"e3", root + "e3.dds"},
        {"e4", root + "e4.jpg"},
        {"e5.png", root + "e5.jpeg"},
        {"other/wall2.tga", "<not found>"},  // only a backslash ends a folder
        {"missing", "<not found>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.name), c.expected) << c.name;
}

TEST_F(TexturePath, NamesThatExistAsWritten) {
    WriteFile("maps/wall.tga", {1});
    // With a drive letter the name comes back unchanged except for its case, folders included.
    std::string folder = DrivePath("Maps");
    std::string lower = folder;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    EXPECT_EQ(Find(folder.c_str()), lower);
    // Relative to the current folder: anchored at the data root, a leading base folder dropped.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(data.c_str()), 0);
    EXPECT_EQ(Find("maps\\wall.tga"), root + "maps\\wall.tga");
    WriteFile("base/maps/wall.tga", {1});
    EXPECT_EQ(Find("base\\maps\\wall.tga"), root + "maps\\wall.tga");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(TexturePath, RefusedWhileNotInitialised) {
    WriteFile("wall.bmp", {1});
    zar3DAPI_Finalize();
    char found[256];
    EXPECT_EQ(zar3DAPI_FindTextureFile("wall", found), (LONG)0x80004005);
    EXPECT_EQ(zar3DAPI_AddTexturePath("c:\\x\\"), (LONG)0x80004005);
    EXPECT_EQ(zar3DAPI_GetTexturePath(found), (LONG)0x80004005);
    ASSERT_EQ(zar3DAPI_Initialize(), 0);
    EXPECT_EQ(Find("wall"), root + "wall.bmp");
}

}  // namespace
