/*
 * Exercises a Win32-style layer on a POSIX host: global memory, clocks, paths, file calls, the
 * command line, embedded resources and message boxes. File tests share a fixture that builds a
 * temporary tree with mixed-case names, pass the layer drive-form paths from DriveForm, and
 * confirm several results through native calls such as stat. The quoting test starts the same
 * executable again, and a static initialiser in that child writes out its command line before main
 * runs. The manual clock, command line, message-box hook and current directory are process-wide,
 * so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/internal.h"
#include "qz/platform/qzplatform.h"

namespace {

// Expects an absolute native path: "/tmp/x" becomes "Z:\tmp\x". The letter is simply put in front,
// so a relative path would not come out rooted.
std::string DriveForm(const std::string& native) {
    std::string s = "Z:" + native;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

TEST(GlobalMemory, HandlesPointersAndSizes) {
    HGLOBAL moveable = GlobalAlloc(GHND, 100);
    ASSERT_NE(moveable, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(moveable));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), moveable) << "a movable block's handle is not its address";
    // Callers may keep SIMD or other strictly aligned data in a block, so the locked address has
    // to be a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "zero-filled";
    EXPECT_EQ(GlobalHandle(p), moveable);
    EXPECT_EQ(GlobalSize(moveable), 100u);
    // This second lock brings the count to two and must return the same address, since pointers
    // from the first lock are still in use.
    EXPECT_EQ(GlobalLock(moveable), p);
    EXPECT_TRUE(GlobalUnlock(moveable)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(moveable));
    // GlobalUnlock returns FALSE both on failure and when the count reaches zero; NO_ERROR is what
    // tells the caller it was the latter.
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
    // GlobalFree reports success with null and failure by giving the handle back, so the two frees
    // below expect opposite results.
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalFree(moveable), moveable) << "a freed handle is refused";
    EXPECT_EQ(GlobalHandle(p), nullptr);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_EQ(GlobalLock(fixed), fixed) << "a fixed block's handle is its address";
    EXPECT_EQ(GlobalHandle(fixed), fixed);
    EXPECT_EQ(GlobalFree(fixed), nullptr);

    int local = 0;
    // A stack address never came from GlobalAlloc, so both lookups have to report nothing for it.
    EXPECT_EQ(GlobalHandle(&local), nullptr);
    EXPECT_EQ(GlobalSize(&local), 0u);
    // Rounding this size up to a multiple of 16, or adding a small header, would wrap past
    // SIZE_MAX to a tiny number. The request must fail instead of yielding a block that is too
    // short.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, 0) != nullptr, true) << "a zero-sized block still has a handle";
}

TEST(Clock, ManualClockStandsStillAndAdvances) {
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // At ten million counts a second one count is 100 ns, so a millisecond is 10,000 counts.
    EXPECT_EQ(f.QuadPart, 10000000);
    qzPlatform_SetManualClock(TRUE);
    DWORD t0 = GetTickCount();
    QueryPerformanceCounter(&a);
    // Really waits 20 ms, which would show up as about 200,000 counts if the manual clock still
    // followed real time.
    usleep(20000);
    QueryPerformanceCounter(&b);
    EXPECT_EQ(b.QuadPart, a.QuadPart) << "real time does not move the manual clock";
    EXPECT_EQ(GetTickCount(), t0);
    qzPlatform_AdvanceClock(2500.0);
    QueryPerformanceCounter(&b);
    // The advance is in microseconds: 2500 us is 2.5 ms, or 25,000 counts. One count of slack
    // allows for rounding.
    EXPECT_NEAR(double(b.QuadPart - a.QuadPart), 25000.0, 1.0);
    Sleep(1000);  // instant: advances the clock
    // The total is now 1002.5 ms past t0. Tick counts are whole milliseconds, so the difference
    // may come out as 1002 or 1003.
    EXPECT_NEAR(double(GetTickCount() - t0), 1002.0, 1.0);
    // Minus five seconds is more than was added so far; the request must leave the clock where it
    // is.
    qzPlatform_AdvanceClock(-5e6);
    EXPECT_NEAR(double(GetTickCount() - t0), 1002.0, 1.0) << "time never goes back";
    // Sleep pushed the manual clock about a second ahead of real time, so going straight back to
    // the real reading would make time jump backwards. The pair of readings around the switch
    // catches that.
    QueryPerformanceCounter(&a);
    qzPlatform_SetManualClock(FALSE);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart, a.QuadPart) << "leaving manual mode keeps the clock monotonic";
    EXPECT_EQ(timeGetTime() - GetTickCount() <= 1, true);

    SYSTEMTIME st{};
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LT(st.wMilliseconds, 1000);
}

// The clock is read without a lock while another thread switches the manual clock on and
// off: no reading may come before the one that preceded it.
TEST(Clock, ReadingsStayMonotonicWhileTheManualClockSwitches) {
    std::atomic<bool> stop{false};
    // Each round ends with the manual clock off, so the real clock is back in force once the
    // thread has been joined.
    std::thread switcher([&] {
        while (!stop.load()) {
            qzPlatform_SetManualClock(TRUE);
            qzPlatform_AdvanceClock(0.5);
            qzPlatform_SetManualClock(FALSE);
        }
    });
    LARGE_INTEGER last{}, now{};
    QueryPerformanceCounter(&last);
    int backwards = 0;
    for (int i = 0; i < 1000000; ++i) {
        QueryPerformanceCounter(&now);
        // Counted here and checked after the join: a fatal assertion inside the loop would return
        // while the thread is still joinable, and destroying it then ends the process.
        if (now.QuadPart < last.QuadPart) ++backwards;
        last = now;
    }
    // Must come before join, or the switcher would loop for ever and the join would not return.
    stop = true;
    switcher.join();
    EXPECT_EQ(backwards, 0);
}

// The calendar fields against a date worked out from the seconds since 1970 (in UTC, so the
// local time is that date): months from 1, days of the week from Sunday = 0.
TEST(Clock, LocalTimeFields) {
    setenv("TZ", "UTC", 1);
    // Makes the C library pick up the new TZ value, so that local time and the UTC arithmetic
    // below agree.
    tzset();
    SYSTEMTIME st{};
    time_t now = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {  // a second may turn between the two reads
        now = time(nullptr);
        GetLocalTime(&st);
        // If the second did not change around the call, st and now describe the same second and
        // can be compared field by field.
        if (time(nullptr) == now) break;
    }
    const long days = long(now / 86400), seconds = long(now % 86400);
    // Civil date from a day count (era-based, proleptic Gregorian).
    const long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    // Years are counted from 1 March inside a 400-year era, which puts the leap day last. Day 0 (1
    // January 1970) gives z = 719468, era = 4, doe = 135080 and yoe = 369.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Both count from March: for day 0, doy is 306 and mp is 10, which the next line turns into
    // day 1, month 1.
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began the year before, hence the
    // extra one: 369 + 1600 + 1 = 1970.
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    EXPECT_EQ(st.wYear, year);
    EXPECT_EQ(st.wMonth, month);
    EXPECT_EQ(st.wDay, day);
    EXPECT_EQ(st.wDayOfWeek, (days + 4) % 7) << "1 January 1970 was a Thursday";
    // For example, 3725 seconds into the day is 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(st.wHour, seconds / 3600);
    EXPECT_EQ(st.wMinute, seconds / 60 % 60);
    EXPECT_EQ(st.wSecond, seconds % 60);
}

TEST(Paths, TranslationBothWays) {
    struct Case {
        const char* in;
        const char* native;  // null: no native counterpart
    };
    // Covers either case of the drive letter, mixed and doubled separators, a bare drive meaning
    // the root, paths without a drive, and a drive other than Z, which cannot be translated.
    const Case toNative[] = {
        {"Z:\\home\\me\\game\\x", "/home/me/game/x"},
        {"z:/home/me\\\\game/", "/home/me/game/"},
        {"Z:", "/"},
        {"/already/native", "/already/native"},
        {"relative\\dir\\file.cfg", "relative/dir/file.cfg"},
        {"C:\\work\\art\\wall.tga", nullptr},
    };
    char out[64];
    for (const Case& c : toNative) {
        // The result is the length without the terminator; zero means no translation was produced.
        size_t n = qzPlatform_ToNativePath(c.in, out, sizeof out);
        if (!c.native) {
            EXPECT_EQ(n, 0u) << c.in;
            continue;
        }
        EXPECT_EQ(n, std::strlen(c.native)) << c.in;
        EXPECT_STREQ(out, c.native);
    }
    // The 14 native characters gain "Z:" in front, which makes 16.
    EXPECT_EQ(qzPlatform_ToDrivePath("/home/me/game/", out, sizeof out), 16u);
    EXPECT_STREQ(out, "Z:\\home\\me\\game\\");
    // A relative path has its separators turned round but gets no drive letter, so the length
    // stays 13.
    EXPECT_EQ(qzPlatform_ToDrivePath("Scripts/a.cfg", out, sizeof out), 13u);
    EXPECT_STREQ(out, "Scripts\\a.cfg");
    // The text needs 17 bytes with its terminator. With 5 the call reports zero, not a partial
    // length.
    EXPECT_EQ(qzPlatform_ToDrivePath("/home/me/game/", out, 5), 0u) << "too small";
}

// Gives each test its own temporary tree, removed afterwards, so tests can rename, empty or delete
// files without affecting one another.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/qzwin_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The capital letters matter: tests ask for "data" and "env_vars.cfg", which a
        // case-sensitive file system does not find without the layer's fallback.
        mkdir((root + "/Data").c_str(), 0755);
        // These 9 bytes are the size that later tests expect. The temporary stream closes at the
        // end of the statement, so the text is written out before a test opens the file.
        std::ofstream(root + "/Data/Env_Vars.cfg") << "set a 1\r\n";
        std::ofstream(root + "/Data/other.txt") << "x";
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

TEST_F(Files, CaseInsensitiveFallbackAndFileCalls) {
    std::string lower = DriveForm(root + "/data/env_vars.cfg");
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so this also fails if
    // the file is not found.
    EXPECT_EQ(GetFileAttributes(lower.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    HANDLE h = CreateFile(lower.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Zero-filled so that the 9 bytes read are followed by a terminator and can be compared as a
    // string.
    char buf[32] = {};
    DWORD read = 0;
    EXPECT_EQ(GetFileSize(h, nullptr), 9u);
    // Asking for 32 bytes when 9 remain is a success with a short count, and the carriage return
    // must come through unchanged.
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &read, nullptr));
    EXPECT_EQ(read, 9u);
    EXPECT_STREQ(buf, "set a 1\r\n");
    // Three back from the end of 9 bytes is offset 6.
    EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 6u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Write beside, then replace atomically: the variables file's pattern.
    std::string tmp = DriveForm(root + "/data/env_vars.cfg.tmp");
    h = CreateFile(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "new\r\n", 5, &written, nullptr));
    EXPECT_TRUE(FlushFileBuffers(h));
    // Closed before the move, since the file was opened with share mode 0 and its contents should
    // be complete by then.
    CloseHandle(h);
    EXPECT_FALSE(MoveFileEx(tmp.c_str(), lower.c_str(), 0)) << "target exists";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileEx(tmp.c_str(), lower.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    // Opened by its native, mixed-case name: had the move created a separate "env_vars.cfg", this
    // would still read the old text.
    std::ifstream in(root + "/Data/Env_Vars.cfg");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new\r\n") << "replaced the existing spelling, not a second file";

    EXPECT_EQ(CreateFile(DriveForm(root + "/none/x").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributes(DriveForm(root + "/nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFile(DriveForm(root + "/DATA/OTHER.TXT").c_str()));
    EXPECT_FALSE(DeleteFile(DriveForm(root + "/data").c_str())) << "folders are not deleted as files";
}

TEST_F(Files, ErrorsAndDispositions) {
    // A missing name inside an existing folder is a missing file; below a missing folder, a
    // missing path (what callers test to tell "create the folder first").
    struct Case {
        std::string path;
        // The two long cases break different limits: 5000 letters overrun the length of a whole
        // path, 300 letters the length of a single name.
        DWORD error;
    } cases[] = {
        {root + "/data/none.cfg", ERROR_FILE_NOT_FOUND},
        {root + "/data/nofolder/none.cfg", ERROR_PATH_NOT_FOUND},
        {root + "/data/" + std::string(5000, 'a') + "/x.cfg", ERROR_FILENAME_EXCED_RANGE},
        {root + "/data/" + std::string(300, 'a') + ".cfg", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        const std::string p = DriveForm(c.path);
        EXPECT_EQ(CreateFile(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 128, nullptr), INVALID_HANDLE_VALUE);
        // Prints the length and not the path, which would run to thousands of characters.
        EXPECT_EQ(GetLastError(), c.error) << c.path.size();
        EXPECT_EQ(GetFileAttributes(p.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error) << c.path.size();
    }
    // CreateDirectory makes just the last level, so the missing "a" is an error and is not created
    // on the way.
    EXPECT_FALSE(CreateDirectory(DriveForm(root + "/data/a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // CREATE_ALWAYS empties the file whatever the access; TRUNCATE_EXISTING wants write access.
    const std::string other = DriveForm(root + "/data/other.txt");
    HANDLE h = CreateFile(other.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 128, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Here the call succeeded; the error code merely tells the caller that a file was already
    // there and has been emptied.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    const std::string vars = DriveForm(root + "/data/env_vars.cfg");
    EXPECT_EQ(CreateFile(vars.c_str(), GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 128, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    struct stat st;
    // Asks the file system directly, so the check does not depend on the layer being tested.
    ASSERT_EQ(stat((root + "/Data/Env_Vars.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 9) << "refused, and left alone";
}

TEST_F(Files, DirectoriesAndSearches) {
    std::string shots = DriveForm(root + "/data/screenshots");
    EXPECT_TRUE(CreateDirectory(shots.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectory(shots.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    struct stat st;
    EXPECT_EQ(stat((root + "/Data/screenshots").c_str(), &st), 0) << "made inside the existing 'Data'";

    WIN32_FIND_DATA fd;
    // The pattern matches regardless of case, yet the name returned keeps the spelling on disk.
    HANDLE f = FindFirstFile(DriveForm(root + "/data/*.CFG").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "Env_Vars.cfg");
    EXPECT_EQ(fd.nFileSizeLow, 9u);
    EXPECT_FALSE(FindNextFile(f, &fd));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(f));
    // Every folder but the root lists "." and "..", as Windows does.
    auto list = [](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATA d;
        HANDLE h = FindFirstFile(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return names;
        // FindFirstFile already delivers an entry, so it is stored before FindNextFile overwrites
        // d.
        do names.push_back(d.cFileName);
        while (FindNextFile(h, &d));
        FindClose(h);
        // Directory order is not defined. Sorting by byte puts the dots first, then capitals, then
        // small letters, as the expected list has them.
        std::sort(names.begin(), names.end());
        return names;
    };
    // As on Windows, "*.*" also matches names without a dot, such as "screenshots".
    EXPECT_EQ(list(DriveForm(root + "/data/*.*")),
              (std::vector<std::string>{".", "..", "Env_Vars.cfg", "other.txt", "screenshots"}));
    const std::vector<std::string> top = list("Z:\\*");
    EXPECT_EQ(std::count(top.begin(), top.end(), "."), 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), ".."), 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), "tmp"), 1);
    EXPECT_EQ(FindFirstFile(DriveForm(root + "/data/*.bmp").c_str(), &fd), INVALID_HANDLE_VALUE);

    char cwd[PATH_MAX];
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end, before TearDown deletes the folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_TRUE(SetCurrentDirectory(DriveForm(root + "/data").c_str()));
    char buf[MAX_PATH];
    DWORD n = GetCurrentDirectory(sizeof buf, buf);
    EXPECT_EQ(std::string(buf), DriveForm(root + "/Data"));
    EXPECT_EQ(n, std::strlen(buf));
    // On success the length leaves out the terminator; when the buffer is too small the result
    // includes it, hence n + 1.
    EXPECT_EQ(GetCurrentDirectory(4, buf), n + 1) << "too small: the size needed";
    ASSERT_EQ(chdir(cwd), 0);
}

// Run as a child by the test below: the command line goes to the file QZ_TEST_CMDLINE names,
// before the test framework starts.
const bool gCommandLineProbe = [] {
    // Runs during static initialisation. In a normal run the variable is not set and start-up goes
    // on.
    if (const char* out = std::getenv("QZ_TEST_CMDLINE")) {
        std::ofstream(out, std::ios::binary) << GetCommandLine();
        // Ends the child without running destructors or exit handlers. The output stream was a
        // temporary, so it has already been flushed and closed.
        std::_Exit(0);
    }
    return false;
}();

TEST(Process, ArgumentsAreQuotedAsWindowsParsersReadThem) {
    char tmpl[] = "/tmp/qzcmd_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QZ_TEST_CMDLINE", tmpl, 1);
        // "x" is the child's argv[0]; the quoting cases follow it. /proc/self/exe starts this same
        // test program, whose initialiser then writes the file.
        execl("/proc/self/exe", "x", "plain", "two words", "", "say \"hi\"", "my dir\\", "C:\\dir\\", "a\\\\\"b", nullptr);
        // Reached only if execl fails. The status 127 makes the parent's check fail, and _exit
        // keeps the child from running the test framework's exit handlers.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(tmpl, std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(tmpl);
    // Drops the program name and keeps the text from the first space on; with no space at all the
    // result is empty and the comparison fails.
    const std::string args = line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' '));
    EXPECT_EQ(args, " plain \"two words\" \"\" \"say \\\"hi\\\"\" \"my dir\\\\\" C:\\dir\\ \"a\\\\\\\\\\\"b\"") << line;
}

TEST(Process, CommandLineNamesTheProgramInDriveForm) {
    char exe[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(len, 0);
    // readlink adds no terminator, so the string is built from the returned length.
    std::string program = DriveForm(std::string(exe, size_t(len)));
    // Held as a string of its own, because the command line is replaced below and must later be
    // compared with this text.
    std::string line = GetCommandLine();
    EXPECT_EQ(line.compare(0, program.size(), program), 0) << line;
    EXPECT_NE(line.find(":\\"), std::string::npos) << "the launch-directory rule needs a drive";

    qzPlatform_SetCommandLine("\"Z:\\my games\\demo.exe\" -x");
    EXPECT_STREQ(GetCommandLine(), "\"Z:\\my games\\demo.exe\" -x");
    // Null drops the override and brings back the line derived from the running program.
    qzPlatform_SetCommandLine(nullptr);
    EXPECT_EQ(std::string(GetCommandLine()), line);

    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileName(nullptr, name, sizeof name), program.size());
    EXPECT_EQ(std::string(name), program);
    // Returning the buffer size is the sign of truncation: 3 characters and a terminator fill the
    // 4 bytes.
    EXPECT_EQ(GetModuleFileName(nullptr, name, 4), 4u) << "truncated";
    EXPECT_EQ(std::strlen(name), 3u);
}

TEST(Resources, EmbeddedTableThroughTheModuleHandle) {
    HMODULE kernel = qz::win::KernelModule();
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetModuleHandle("qzKernel.dll"), kernel);
    EXPECT_EQ(GetModuleHandle("libqzKernel.so"), kernel);
    EXPECT_EQ(GetModuleHandle("nothing.dll"), nullptr);
    // This test links the platform objects into the executable, so the kernel's module is
    // the executable's.
    EXPECT_EQ(GetModuleHandle(nullptr), kernel);

    struct Case {
        int id;
        LPCSTR type;
        DWORD minimumSize;
    };
    // Minimum sizes are width times height times bytes per pixel, such as 131,072 for the first;
    // the real size is larger by the header. "IMAGE" checks that type names ignore case.
    for (Case c : {Case{113, "image", 512 * 64 * 4}, Case{118, "IMAGE", 256 * 64 * 3}, Case{101, RT_ICON, 32 * 32 * 4}}) {
        HRSRC r = FindResource(kernel, MAKEINTRESOURCE(c.id), c.type);
        ASSERT_NE(r, nullptr) << c.id;
        DWORD size = SizeofResource(kernel, r);
        EXPECT_GE(size, c.minimumSize) << c.id;
        const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(kernel, r)));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[2], 2) << "uncompressed true-colour TGA";
    }
    // "#113" is the textual way to write integer id 113, so both lookups must return the same
    // resource handle.
    HRSRC byText = FindResource(kernel, "#113", "image");
    EXPECT_EQ(byText, FindResource(kernel, MAKEINTRESOURCE(113), "image"));
    // The two failures differ: here the type exists but the id does not, below the type itself is
    // unknown.
    EXPECT_EQ(FindResource(kernel, MAKEINTRESOURCE(114), "image"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResource(kernel, MAKEINTRESOURCE(113), "bitmap"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // The address of a local variable is no resource handle, so the size must be zero.
    EXPECT_EQ(SizeofResource(kernel, reinterpret_cast<HRSRC>(&byText)), 0u);
    EXPECT_EQ(LoadResource(kernel, nullptr), nullptr);
    EXPECT_NE(LoadIcon(kernel, MAKEINTRESOURCE(101)), nullptr);
}

// The console's sheet: a glyph in every cell the console reads, nothing elsewhere, and white
// colour throughout so that modulating by the text colour gives that colour.
TEST(Resources, ConsoleSheetHasEachGlyphInItsCell) {
    HMODULE kernel = qz::win::KernelModule();
    HRSRC r = FindResource(kernel, MAKEINTRESOURCE(113), "image");
    ASSERT_NE(r, nullptr);
    const BYTE* tga = static_cast<const BYTE*>(LockResource(LoadResource(kernel, r)));
    ASSERT_EQ(tga[16], 32);
    // TGA sizes are 16-bit, low byte first: 512 is stored as 0 and 2.
    const int width = tga[12] | tga[13] << 8, height = tga[14] | tga[15] << 8;
    ASSERT_EQ(width, 512);
    ASSERT_EQ(height, 64);
    const bool topDown = tga[17] & 0x20;
    // Pixel data starts after the 18-byte header and the optional id field, whose length is in
    // byte 0. With rows stored bottom-up, y = 0 is row 63 in the data.
    auto texel = [&](int x, int y) { return tga + 18 + tga[0] + ((topDown ? y : height - 1 - y) * width + x) * 4; };
    auto cellCoverage = [&](int column, int row) {
        // Counts texels whose fourth byte, alpha, is not zero, so a 16 by 16 cell yields 0 to 256.
        int covered = 0;
        for (int y = row * 16; y < row * 16 + 16; ++y)
            for (int x = column * 16; x < column * 16 + 16; ++x) covered += texel(x, y)[3] > 0;
        return covered;
    };
    for (int ch = 33; ch <= 122; ++ch) {
        if (ch == 96) continue;  // no glyph for the back-quote
        // Row 0 holds codes 33 to 64, row 1 codes 65 to 95 and row 2 codes 97 to 122. 'C' (67) is
        // therefore row 1, column 2.
        const int row = ch <= 64 ? 0 : ch <= 95 ? 1 : 2;
        const int column = ch - (row == 0 ? 33 : row == 1 ? 65 : 97);
        EXPECT_GT(cellCoverage(column, row), 3) << "character " << char(ch);
    }
    EXPECT_EQ(cellCoverage(31, 3), 0) << "space is an empty cell";
    // Row 1 has 31 glyphs and row 2 has 26, so the cells after them must be blank.
    EXPECT_EQ(cellCoverage(31, 1), 0);
    for (int column = 26; column < 32; ++column) EXPECT_EQ(cellCoverage(column, 2), 0);
    // Glyphs stay inside the console's 11-pixel advance, so neighbours do not overlap.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x) {
            const BYTE* p = texel(x, y);
            ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255);
            // Leaves columns 12 to 15 of each cell fully transparent.
            if (x % 16 >= 12) {
                ASSERT_EQ(p[3], 0) << x << "," << y;
            }
        }
}

std::vector<std::string> gBoxes;
// Stores "caption|text" and answers Cancel when the OK/Cancel bit is set, so the test can tell the
// hook's answer from a default one.
int Hook(LPCSTR text, LPCSTR caption, UINT type) {
    gBoxes.push_back(std::string(caption) + "|" + text);
    return (type & MB_OKCANCEL) ? IDCANCEL : IDOK;
}

TEST(MessageBoxes, HookSeesEveryBoxAndAnswers) {
    qzPlatform_ClearMessageBoxes();
    EXPECT_STREQ(qzPlatform_LastMessageBoxText(), "");
    // With no hook installed a Yes/No box is answered Yes without waiting for a user.
    EXPECT_EQ(MessageBox(nullptr, "no hook", "cap", MB_YESNO), IDYES);
    qzPlatform_SetMessageBoxHook(Hook);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Texture not found: 'x'", "zar3DAPI", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Texture not found: 'x'"), std::string::npos);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "zar3DAPI|Texture not found: 'x'");
    EXPECT_STREQ(qzPlatform_LastMessageBoxCaption(), "zar3DAPI");
    // The count includes the box shown before the hook was set, while gBoxes has just the hooked
    // one.
    EXPECT_EQ(qzPlatform_MessageBoxCount(), 2);
    qzPlatform_SetMessageBoxHook(nullptr);
}

}  // namespace
