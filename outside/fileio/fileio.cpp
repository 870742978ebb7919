// File access for data files: the kernel's Windows-form paths mapped onto POSIX. Handles are
// our own objects, checked on every call, so a stale handle fails instead of crashing.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "qz/platform/pathmap.h"
#include "qz/qzFileIO.h"

namespace qz::fileio {

namespace {

constexpr LONG kFail = LONG(0x80004005);
constexpr size_t kFolderBuffer = 256;

struct File {
    int fd;
};

struct Files {
    std::mutex lock;
    std::unordered_set<File*> live;
};
Files& TheFiles() {
    static Files* f = new Files;
    return *f;
}

File* Lookup(HANDLE handle) {
    Files& f = TheFiles();
    std::lock_guard<std::mutex> guard(f.lock);
    auto* file = static_cast<File*>(handle);
    return f.live.count(file) ? file : nullptr;
}

bool IsAbsolute(const std::string& p) {
    return qz::path::IsDriveForm(p.c_str()) || (!p.empty() && (p[0] == '\\' || p[0] == '/'));
}

bool IsRegularFile(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The full drive-form path of a name as the caller spelled it: absolute names keep their
// spelling; relative ones are anchored at the current folder.
std::string FullDrivePath(const std::string& name) {
    if (qz::path::IsDriveForm(name.c_str())) return name;
    std::string native;
    qz::path::ToNative(name.c_str(), native, false);
    return qz::path::ToDrive(qz::path::Absolute(native).c_str());
}


DWORD Attributes(const struct stat& st) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The folders one walk has entered, by identity: linked folders are followed, but a link
// back up the tree (or a second link to the same folder) is not walked again.
using Visited = std::set<std::pair<dev_t, ino_t>>;

// Walks one folder (native) for entries matching wildcard; folders are descended whether or
// not their own name matches. Entries go in name order so walks are repeatable.
bool Walk(const std::string& nativeFolder, const std::string& driveFolder, const std::string& wildcard, int depth,
          ZARFILEIO_TREE_CALLBACK callback, void* context, LONG& reported, Visited& visited) {
    if (depth > 64) return true;  // an absurd tree: stop descending
    DIR* dir = opendir(nativeFolder.c_str());
    if (!dir) return true;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c ? c < 0 : a < b;
    });
    for (const std::string& n : names) {
        struct stat st;
        std::string native = nativeFolder + "/" + n;
        if (stat(native.c_str(), &st) != 0) continue;
        const bool isDir = S_ISDIR(st.st_mode);
        std::string full = driveFolder + n;
        DIR_RESULT result = DIR_RESULT_CONTINUE;
        if (qz::path::WildcardMatch(wildcard.c_str(), n.c_str())) {
            // The name alone first: callers read it for its own text (a picture's number),
            // which the folders above it must not disturb.
            std::vector<char> a(n.c_str(), n.c_str() + n.size() + 1);
            std::vector<char> b(full.c_str(), full.c_str() + full.size() + 1);
            result = callback(a.data(), b.data(), depth, Attributes(st), context);
            ++reported;
            if (result & DIR_RESULT_STOP) return false;
        }
        if (isDir && !(result & DIR_RESULT_NODESCEND) && visited.insert({st.st_dev, st.st_ino}).second) {
            if (!Walk(native, full + "\\", wildcard, depth + 1, callback, context, reported, visited))
                return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace qz::fileio

using namespace qz::fileio;

HANDLE zarCreateFile(LPCSTR path, DWORD access, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE) {
    std::string native;
    if (!path || !*path || !qz::path::ToNative(path, native)) return INVALID_HANDLE_VALUE;
    const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    int flags = O_CLOEXEC | ((r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: return INVALID_HANDLE_VALUE;
    }
    if (disposition == TRUNCATE_EXISTING && !w) return INVALID_HANDLE_VALUE;  // as the system call
    // Opened without blocking and kept only when it is a regular file: a FIFO or a device
    // named as a data file would otherwise hold the caller until someone writes to it.
    int fd = ::open(native.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new File{fd};
    Files& f = TheFiles();
    std::lock_guard<std::mutex> guard(f.lock);
    f.live.insert(file);
    return file;
}

DWORD zarGetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    File* file = Lookup(handle);
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) return INVALID_FILE_SIZE;
    uint64_t size = uint64_t(st.st_size);
    if (sizeHigh) *sizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL zarReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID) {
    if (read) *read = 0;
    File* file = Lookup(handle);
    if (!file || (!buffer && toRead)) return FALSE;
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (read) *read = done;
            return FALSE;
        }
        if (n == 0) break;
        done += DWORD(n);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL zarCloseHandle(HANDLE handle) {
    File* file;
    {
        Files& f = TheFiles();
        std::lock_guard<std::mutex> guard(f.lock);
        file = static_cast<File*>(handle);
        if (!f.live.erase(file)) return FALSE;
    }
    ::close(file->fd);
    delete file;
    return TRUE;
}

DWORD zarGetFileAttributes(LPCSTR path) {
    std::string native;
    struct stat st;
    if (!path || !*path || !qz::path::ToNative(path, native) || stat(native.c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return Attributes(st);
}

DWORD zarSearchPath(LPCSTR folders, LPCSTR fileName, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                    LPSTR* filePart) {
    if (!fileName || !*fileName) return 0;
    std::string name(fileName);
    // The extension is added only when the name's last component has no '.'.
    size_t lastSep = name.find_last_of("\\/");
    size_t dot = name.find('.', lastSep == std::string::npos ? 0 : lastSep + 1);
    if (extension && *extension && dot == std::string::npos) {
        if (extension[0] != '.') name += '.';
        name += extension;
    }
    std::vector<std::string> candidates;
    if (IsAbsolute(name)) {
        candidates.push_back(name);
    } else if (!folders) {
        candidates.push_back(name);  // no list: the current folder
    } else {
        std::string list(folders);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!folder.empty()) {
                char last = folder.back();
                if (last != '\\' && last != '/') folder += '\\';
                candidates.push_back(folder + name);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const std::string& c : candidates) {
        std::string native;
        if (!qz::path::ToNative(c.c_str(), native) || !IsRegularFile(native)) continue;
        std::string full = FullDrivePath(c);
        for (char& ch : full)
            if (ch == '/') ch = '\\';
        if (!buffer || full.size() + 1 > bufferLength) return DWORD(full.size() + 1);
        std::memcpy(buffer, full.c_str(), full.size() + 1);
        if (filePart) *filePart = buffer + (full.find_last_of('\\') + 1);
        return DWORD(full.size());
    }
    return 0;
}

// QZ_DATA_DIR (native, or drive form) when set, else the executable's folder.
LONG zarFileIO_GetFolder(LPSTR folder, LPSTR) {
    if (!folder) return kFail;
    std::string native;
    const char* env = std::getenv("QZ_DATA_DIR");
    if (env && *env) {
        if (!qz::path::ToNative(env, native)) return kFail;
        native = qz::path::Absolute(native);
    } else {
        native = qz::path::ExecutableFolder();
        if (native.empty()) return kFail;
    }
    std::string drive = qz::path::ToDrive(native.c_str());
    if (drive.empty() || drive.back() != '\\') drive += '\\';
    if (drive.size() + 1 > kFolderBuffer) return kFail;
    std::memcpy(folder, drive.c_str(), drive.size() + 1);
    return 0;
}

LONG zarFileIO_GetWritePath(LPCSTR name, LPSTR out, DWORD size) {
    char folder[kFolderBuffer];
    if (!name || !*name || !out || zarFileIO_GetFolder(folder, nullptr) < 0) return kFail;
    std::string nativeFolder, native;
    if (!qz::path::ToNative(folder, nativeFolder)) return kFail;
    nativeFolder = qz::path::Absolute(nativeFolder);
    if (nativeFolder.empty() || nativeFolder.back() != '/') nativeFolder += '/';
    const std::string spelled = IsAbsolute(name) ? std::string(name) : std::string(folder) + name;
    if (!qz::path::ToNative(spelled.c_str(), native)) return kFail;
    native = qz::path::Absolute(native);
    // Lexically inside, and not the folder itself.
    if (native.size() <= nativeFolder.size() || native.compare(0, nativeFolder.size(), nativeFolder) != 0) return kFail;
    // Links may still lead out: what exists of the path must resolve inside the folder too.
    char resolvedFolder[PATH_MAX], resolved[PATH_MAX];
    if (!realpath(nativeFolder.c_str(), resolvedFolder)) return kFail;
    std::string inside = std::string(resolvedFolder) + "/";
    for (std::string probe = native; !probe.empty();) {
        if (realpath(probe.c_str(), resolved)) {
            std::string r = resolved;
            if (r != resolvedFolder && r.compare(0, inside.size(), inside) != 0) return kFail;
            break;
        }
        size_t cut = probe.find_last_of('/', probe.size() > 1 ? probe.size() - 2 : 0);
        if (cut == std::string::npos) break;
        probe.resize(cut + 1);
    }
    std::string drive = qz::path::ToDrive(native.c_str());
    if (drive.size() + 1 > size) return kFail;
    std::memcpy(out, drive.c_str(), drive.size() + 1);
    return LONG(drive.size());
}

LONG zarFileIO_RecurseTree(LPCSTR pattern, ZARFILEIO_TREE_CALLBACK callback, void* context) {
    if (!pattern || !*pattern || !callback) return kFail;
    std::string p(pattern);
    size_t cut = p.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    std::string wildcard = cut == std::string::npos ? p : p.substr(cut + 1);
    if (wildcard.empty()) wildcard = "*";
    std::string native;
    if (folder.empty()) {
        native = ".";
    } else if (!qz::path::ToNative(folder.c_str(), native)) {
        return kFail;
    }
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kFail;
    if (native.size() > 1 && native.back() == '/') native.pop_back();
    std::string driveFolder = FullDrivePath(folder.empty() ? std::string(".\\") : folder);
    for (char& ch : driveFolder)
        if (ch == '/') ch = '\\';
    if (driveFolder.empty() || driveFolder.back() != '\\') driveFolder += '\\';
    LONG reported = 0;
    Visited visited{{st.st_dev, st.st_ino}};
    Walk(native, driveFolder, wildcard, 0, callback, context, reported, visited);
    return reported;
}
