// What the file library refuses: opening what is not a regular file (a FIFO would hold the
// caller for good), and write paths that lead out of the data folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "qz/qzFileIO.h"

namespace fs = std::filesystem;

namespace {

class FileIOSafety : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qz_fileio_safety_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "data" / "sub");
        setenv("QZ_DATA_DIR", (root / "data").c_str(), 1);
        // A hang is the fault: end the test instead of waiting for the suite's timeout.
        alarm(20);
    }
    void TearDown() override {
        alarm(0);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(FileIOSafety, OnlyRegularFilesOpen) {
    const fs::path fifo = root / "data" / "pipe.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE})
        EXPECT_EQ(zarCreateFile(fifo.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << access;
    EXPECT_EQ(zarCreateFile(fifo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(zarCreateFile("/dev/zero", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    // A regular file still opens, and reads block as usual.
    const fs::path file = root / "data" / "plain.cfg";
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs("abc", f);
    std::fclose(f);
    HANDLE h = zarCreateFile(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[4] = {};
    DWORD read = 0;
    EXPECT_TRUE(zarReadFile(h, buffer, 3, &read, nullptr));
    EXPECT_EQ(read, 3u);
    zarCloseHandle(h);
}

TEST_F(FileIOSafety, WritePathsStayInsideTheDataFolder) {
    fs::create_symlink(root, root / "data" / "up");
    const std::string drive = [&] {
        std::string d = "Z:" + (root / "data").string() + "\\";
        for (char& c : d)
            if (c == '/') c = '\\';
        return d;
    }();
    struct Case {
        std::string name;
        std::string expected;  // "" = refused
    } cases[] = {
        {"env_vars.cfg", drive + "env_vars.cfg"},
        {"screenshots\\shot.bmp", drive + "screenshots\\shot.bmp"},
        {"sub/../x.cfg", drive + "x.cfg"},
        {".\\sub\\.\\y.cfg", drive + "sub\\y.cfg"},
        {(root / "data" / "sub" / "z.cfg").string(), drive + "sub\\z.cfg"},
        {drive + "w.cfg", drive + "w.cfg"},
        {"..\\x.cfg", ""},
        {"sub\\..\\..\\x.cfg", ""},
        {"..\\data2\\x.cfg", ""},  // a sibling whose name starts the same
        {(root / "x.cfg").string(), ""},
        {"/etc/passwd", ""},
        {"up\\x.cfg", ""},  // a link out of the folder
        {".", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[512] = "";
        LONG length = zarFileIO_GetWritePath(c.name.c_str(), out, sizeof out);
        if (c.expected.empty()) {
            EXPECT_LT(length, 0) << c.name << " -> " << out;
        } else {
            EXPECT_EQ(std::string(out), c.expected) << c.name;
            EXPECT_EQ(length, LONG(c.expected.size())) << c.name;
        }
    }
    char small[8];
    EXPECT_LT(zarFileIO_GetWritePath("env_vars.cfg", small, sizeof small), 0);
    EXPECT_LT(zarFileIO_GetWritePath(nullptr, small, sizeof small), 0);
}

}  // namespace
