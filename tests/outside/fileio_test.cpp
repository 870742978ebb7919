#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qz/qzFileIO.h"

namespace {

// A scratch tree: <root>/Data/Textures/Wall.TGA, <root>/Data/Scripts/console.cfg.
class FileIO : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qzfileio_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        mkdir((root + "/Data").c_str(), 0755);
        mkdir((root + "/Data/Textures").c_str(), 0755);
        mkdir((root + "/Data/Scripts").c_str(), 0755);
        Write("/Data/Textures/Wall.TGA", "0123456789");
        Write("/Data/Scripts/console.cfg", "echo hi\n");
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(root + rel, std::ios::binary) << text;
    }
    // root in drive form: "/tmp/x" -> "Z:\tmp\x"
    std::string Drive(const std::string& rel = "") {
        std::string s = "Z:" + root + rel;
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    std::string ReadAll(const std::string& path) {
        HANDLE h = zarCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<none>";
        DWORD size = zarGetFileSize(h, nullptr);
        std::string data(size, '\0');
        DWORD read = 0;
        EXPECT_TRUE(zarReadFile(h, data.data(), size, &read, nullptr));
        EXPECT_EQ(read, size);
        EXPECT_TRUE(zarCloseHandle(h));
        return data;
    }
    std::string root;
};

TEST_F(FileIO, PathFormsAndCaseFallback) {
    const std::vector<std::string> spellings = {
        Drive("\\Data\\Textures\\Wall.TGA"),   // exact, drive form
        Drive("\\data\\textures\\wall.tga"),   // lower-cased, as the texture lookup produces
        "z:" + Drive("\\DATA/textures\\WALL.tga").substr(2),  // lower drive letter, mixed separators
        root + "/data\\Textures/wall.TGA",     // native with a backslash
    };
    for (const std::string& p : spellings) EXPECT_EQ(ReadAll(p), "0123456789") << p;
    EXPECT_EQ(ReadAll(Drive("\\Data\\Textures\\Wall.bmp")), "<none>");
    EXPECT_EQ(ReadAll("C:" + Drive("\\Data\\Textures\\Wall.TGA").substr(2)), "<none>") << "only Z: exists";
}

TEST_F(FileIO, FirstCaseVariantInDirectoryOrderWins) {
    Write("/Data/pair.txt", "lower");
    Write("/Data/PAIR.TXT", "upper");
    std::string first;
    DIR* d = opendir((root + "/Data").c_str());
    while (dirent* e = readdir(d))
        if (strcasecmp(e->d_name, "pair.txt") == 0) {
            first = e->d_name;
            break;
        }
    closedir(d);
    EXPECT_EQ(ReadAll(Drive("\\Data\\Pair.Txt")), first == "pair.txt" ? "lower" : "upper");
    EXPECT_EQ(ReadAll(Drive("\\Data\\PAIR.TXT")), "upper") << "an exact spelling is taken as is";
}

TEST_F(FileIO, AttributesAndHandles) {
    EXPECT_EQ(zarGetFileAttributes(Drive("\\data\\textures").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(zarGetFileAttributes(Drive("\\data\\textures\\wall.tga").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(zarGetFileAttributes(Drive("\\nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(zarGetFileAttributes(""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(zarCreateFile(Drive("\\Data").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 128, nullptr),
              INVALID_HANDLE_VALUE) << "a folder is not a file";

    // The screenshot writer's empty file.
    HANDLE h = zarCreateFile(Drive("\\data\\shot.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 128, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(zarCloseHandle(h));
    EXPECT_FALSE(zarCloseHandle(h)) << "a closed handle is refused";
    struct stat st;
    EXPECT_EQ(stat((root + "/Data/shot.bmp").c_str(), &st), 0) << "created inside the existing 'Data'";

    // Reading more than the file holds reports the short count.
    h = zarCreateFile(Drive("\\data\\scripts\\console.cfg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 128, nullptr);
    char buf[64];
    DWORD read = 0;
    EXPECT_TRUE(zarReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(read, 8u);
    zarCloseHandle(h);
    int junk = 0;
    EXPECT_FALSE(zarReadFile(&junk, buf, 1, &read, nullptr));
    EXPECT_EQ(zarGetFileSize(&junk, nullptr), INVALID_FILE_SIZE);
}

TEST_F(FileIO, SearchPath) {
    std::string folders = Drive("\\missing\\") + ";" + Drive("\\data\\scripts") + ";" + Drive("\\data\\textures\\");
    char found[256];
    LPSTR part = nullptr;
    DWORD n = zarSearchPath(folders.c_str(), "console", ".cfg", 255, found, &part);
    std::string expect = Drive("\\data\\scripts\\console.cfg");
    EXPECT_EQ(n, expect.size());
    EXPECT_STREQ(found, expect.c_str()) << "the caller's spelling, as a full path";
    EXPECT_STREQ(part, "console.cfg");

    EXPECT_GT(zarSearchPath(folders.c_str(), "wall", ".tga", 255, found, nullptr), 0u);
    EXPECT_EQ(zarSearchPath(folders.c_str(), "wall.tga", ".bmp", 255, found, nullptr),
              Drive("\\data\\textures\\wall.tga").size()) << "no extension added to a name that has one";
    EXPECT_EQ(zarSearchPath(folders.c_str(), "wall.bmp", nullptr, 255, found, nullptr), 0u);
    EXPECT_EQ(zarSearchPath(folders.c_str(), "Scripts", nullptr, 255, found, nullptr), 0u) << "folders are not files";

    // Partial paths below a folder, and an absolute name.
    EXPECT_GT(zarSearchPath(Drive("\\data").c_str(), "textures\\wall.tga", nullptr, 255, found, nullptr), 0u);
    EXPECT_GT(zarSearchPath(nullptr, Drive("\\data\\textures\\wall.tga").c_str(), nullptr, 255, found, nullptr), 0u);

    // Too small a buffer: the size needed, nothing written.
    char tiny[4] = "abc";
    EXPECT_EQ(zarSearchPath(folders.c_str(), "console.cfg", nullptr, sizeof tiny, tiny, nullptr), expect.size() + 1);
    EXPECT_STREQ(tiny, "abc");
}

TEST_F(FileIO, DataFolderFromEnvironmentOrExecutable) {
    char folder[256];
    ASSERT_EQ(setenv("QZ_DATA_DIR", (root + "/Data").c_str(), 1), 0);
    EXPECT_EQ(zarFileIO_GetFolder(folder, nullptr), 0);
    EXPECT_EQ(std::string(folder), Drive("\\Data\\"));
    char base[256] = "base\\";
    ASSERT_EQ(setenv("QZ_DATA_DIR", (root + "/Data/").c_str(), 1), 0);
    EXPECT_EQ(zarFileIO_GetFolder(folder, base), 0);
    EXPECT_EQ(std::string(folder), Drive("\\Data\\")) << "one trailing backslash";
    EXPECT_STREQ(base, "base\\");

    ASSERT_EQ(unsetenv("QZ_DATA_DIR"), 0);
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(len, 0);
    std::string exeFolder(exe, size_t(len));
    exeFolder = exeFolder.substr(0, exeFolder.rfind('/') + 1);
    std::string expect = "Z:" + exeFolder;
    for (char& c : expect)
        if (c == '/') c = '\\';
    EXPECT_EQ(zarFileIO_GetFolder(folder, nullptr), 0);
    EXPECT_EQ(std::string(folder), expect);

    std::string longPath(300, 'x');
    ASSERT_EQ(setenv("QZ_DATA_DIR", ("/" + longPath).c_str(), 1), 0);
    EXPECT_LT(zarFileIO_GetFolder(folder, nullptr), 0) << "a folder longer than the buffer fails";
}

TEST_F(FileIO, RecurseTree) {
    struct Ctx {
        std::vector<std::string> names, paths;
        std::vector<int> depths;
        bool descend = true;
    } ctx;
    auto callback = [](char* name, char* path, int depth, ULONG attributes, void* c) -> DIR_RESULT {
        auto* x = static_cast<Ctx*>(c);
        x->names.push_back(name);
        x->paths.push_back(path);
        x->depths.push_back(depth);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !x->descend ? DIR_RESULT_NODESCEND : DIR_RESULT_CONTINUE;
    };
    EXPECT_EQ(zarFileIO_RecurseTree(Drive("\\data\\*.*").c_str(), callback, &ctx), 4);
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"Scripts", "console.cfg", "Textures", "Wall.TGA"}));
    EXPECT_EQ(ctx.paths[1], Drive("\\data\\Scripts\\console.cfg"));
    EXPECT_EQ(ctx.paths[3], Drive("\\data\\Textures\\Wall.TGA"));
    EXPECT_EQ(ctx.depths, (std::vector<int>{0, 1, 0, 1}));

    ctx = Ctx{};
    ctx.descend = false;  // what the screenshot lister answers for folders
    EXPECT_EQ(zarFileIO_RecurseTree(Drive("\\data\\*.*").c_str(), callback, &ctx), 2);

    ctx = Ctx{};
    EXPECT_EQ(zarFileIO_RecurseTree(Drive("\\data\\*.tga").c_str(), callback, &ctx), 1);
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"Wall.TGA"})) << "folders are searched even when unmatched";
    EXPECT_LT(zarFileIO_RecurseTree(Drive("\\none\\*.*").c_str(), callback, &ctx), 0);

    // The screenshot lister takes the first number in the name it is given: digits in the
    // folders above the picture must not reach it.
    mkdir((root + "/build2024").c_str(), 0755);
    mkdir((root + "/build2024/screenshots").c_str(), 0755);
    Write("/build2024/screenshots/shot0007.bmp", "");
    ctx = Ctx{};
    EXPECT_EQ(zarFileIO_RecurseTree(Drive("\\build2024\\screenshots\\*.*").c_str(), callback, &ctx), 1);
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"shot0007.bmp"}));
    EXPECT_EQ(ctx.paths, (std::vector<std::string>{Drive("\\build2024\\screenshots\\shot0007.bmp")}));

    // Linked folders are followed once: a link back up the tree does not loop the walk.
    ASSERT_EQ(symlink(root.c_str(), (root + "/Data/Textures/up").c_str()), 0);
    ASSERT_EQ(symlink((root + "/Data/Scripts").c_str(), (root + "/linked").c_str()), 0);
    ctx = Ctx{};
    zarFileIO_RecurseTree(Drive("\\*.tga").c_str(), callback, &ctx);
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"Wall.TGA"}));
    ctx = Ctx{};
    zarFileIO_RecurseTree(Drive("\\*.cfg").c_str(), callback, &ctx);
    EXPECT_EQ(ctx.names, (std::vector<std::string>{"console.cfg"})) << "the same folder reached twice is walked once";
}

TEST_F(FileIO, DispositionsAndOverlongPaths) {
    // CREATE_ALWAYS empties an existing file whatever the access; only TRUNCATE_EXISTING
    // insists on write access.
    HANDLE h = zarCreateFile(Drive("\\data\\textures\\wall.tga").c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                             128, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(zarGetFileSize(h, nullptr), 0u);
    zarCloseHandle(h);
    EXPECT_EQ(zarCreateFile(Drive("\\data\\scripts\\console.cfg").c_str(), GENERIC_READ, 0, nullptr,
                            TRUNCATE_EXISTING, 128, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(Drive("\\data\\scripts\\console.cfg")), "echo hi\n");

    // Paths far beyond what the system takes fail as missing, without touching anything.
    const std::string longName = Drive("\\data\\") + std::string(5000, 'a') + "\\x.cfg";
    EXPECT_EQ(zarCreateFile(longName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 128, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(zarGetFileAttributes(longName.c_str()), INVALID_FILE_ATTRIBUTES);
    char found[256];
    EXPECT_EQ(zarSearchPath(Drive("\\data").c_str(), longName.c_str() + Drive("\\data\\").size(), nullptr, 255,
                            found, nullptr),
              0u);
    EXPECT_LT(zarFileIO_RecurseTree((longName + "\\*.*").c_str(), [](char*, char*, int, ULONG, void*) { return 1; },
                                    nullptr),
              0);
}

}  // namespace
