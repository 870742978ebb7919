// Random bytes as paths, the way scripts and texture names hand them to the platform: the
// translation both ways, wildcard matching, and the read-only file calls over a small tree.
// The input is split at the first NUL: before it a path or pattern, after it a folder list.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "qz/platform/pathmap.h"
#include "qz/platform/win32.h"
#include "qz/qzFileIO.h"

namespace {

std::string root;

bool Start() {
    setenv("QZ_PLATFORM", "headless", 1);
    char pattern[] = "/tmp/qz_fuzz_paths_XXXXXX";
    root = mkdtemp(pattern);
    mkdir((root + "/Data").c_str(), 0755);
    mkdir((root + "/Data/Textures").c_str(), 0755);
    std::ofstream(root + "/Data/Textures/Wall.TGA") << "x";
    std::ofstream(root + "/Data/console.cfg") << "y";
    // No chdir into the tree: libFuzzer writes its corpus through relative paths.
    return true;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_paths: %s\n", what);
        std::abort();
    }
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// One folder level per input: a pattern may name any folder of the machine.
int Walked(char*, char*, int, ULONG, void*) { return DIR_RESULT_NODESCEND; }

// Opening is left to paths inside the scratch tree: elsewhere a name could be a device or a
// pipe that blocks the run, which says nothing about the translation.
bool InsideTree(const std::string& resolved) {
    const std::string absolute = qz::path::Absolute(resolved);
    return absolute.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    (void)started;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string path = input.substr(0, cut);
    const std::string list = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const std::string folders = list.substr(0, list.find('\0'));

    // Translation: one forward slash per separator run, never longer than the limit, and a
    // drive-form path always lands at the root.
    std::string native;
    if (qz::path::ToNative(path.c_str(), native, false)) {
        Check(path.size() <= qz::path::kMaxPath, "an over-long path was taken");
        Check(native.find('\\') == std::string::npos, "a backslash survived");
        Check(native.find("//") == std::string::npos, "a doubled separator survived");
        if (qz::path::IsDriveForm(path.c_str())) Check(!native.empty() && native[0] == '/', "drive form not absolute");
        // Back to drive form and again to native is stable, unless the drive prefix pushes the
        // path past the limit, where refusing is the answer.
        const std::string drive = qz::path::ToDrive(native.c_str());
        std::string again;
        const bool back = qz::path::ToNative(drive.c_str(), again, false);
        Check(back || drive.size() > qz::path::kMaxPath, "round trip refused");
        Check(!back || again == native, "round trip changed the path");
        const std::string absolute = qz::path::Absolute(native);
        Check(!absolute.empty() && absolute[0] == '/', "absolute path not absolute");
        Check(absolute.find("/../") == std::string::npos && absolute.find("/./") == std::string::npos,
              "dot components survived folding");
    } else {
        Check(path.size() > qz::path::kMaxPath || qz::path::IsDriveForm(path.c_str()), "a plain path was refused");
    }
    std::string resolved;
    if (qz::path::ToNative(path.c_str(), resolved, true)) Check(resolved.size() <= qz::path::kMaxPath, "resolved too long");

    // A name without wildcards matches itself whatever the case.
    if (!HasWildcard(path)) {
        std::string upper = path;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        Check(qz::path::WildcardMatch(path.c_str(), upper.c_str()), "a name does not match itself");
    }
    if (!folders.empty()) qz::path::WildcardMatch(path.c_str(), folders.c_str());

    // The file calls only read here; answers must stay within what they promise.
    GetFileAttributes(path.c_str());
    zarGetFileAttributes(path.c_str());
    HANDLE h = InsideTree(resolved) ? zarCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 128, nullptr)
                                    : INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) {
        char buf[16];
        DWORD read = 0;
        zarReadFile(h, buf, sizeof buf, &read, nullptr);
        Check(read <= sizeof buf, "read more than asked");
        zarCloseHandle(h);
    }
    WIN32_FIND_DATA fd;
    HANDLE find = FindFirstFile(path.c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        Check(std::strlen(fd.cFileName) < MAX_PATH, "find name not terminated");
        while (FindNextFile(find, &fd)) {
        }
        FindClose(find);
    }
    char found[256];
    std::memset(found, 0x55, sizeof found);
    DWORD n = zarSearchPath(folders.empty() ? nullptr : folders.c_str(), path.c_str(), ".cfg", 255, found, nullptr);
    if (n > 0 && n < 255) Check(std::strlen(found) == n, "search answer length differs from the path written");
    Check(found[255] == 0x55, "search wrote past the buffer it was given");
    // A walk descends folders its wildcard does not match: keep it to the scratch tree.
    if (InsideTree(resolved)) zarFileIO_RecurseTree(path.c_str(), Walked, nullptr);
    return 0;
}
