// Process, directories and files over POSIX. Paths arrive in drive form or native with either
// separator and go through the shared translation (with its case-insensitive fallback).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win/local.h"
#include "qz/platform/pathmap.h"
#include "qz/platform/qzplatform.h"

namespace qz::win {
namespace {

// Kept per thread, so a failure on one thread doesn't overwrite another's code. Calls that answer
// BOOL leave it alone on success, so it means something only after a failure, or after CreateFile,
// GetFileSize and SetFilePointer, which also set it when they succeed.
thread_local DWORD tLastError = 0;

// The set of open handles. A handle is simply the object's address, so membership here is what
// tells a live handle from a stale or made-up one before the pointer is dereferenced.
struct Objects {
    std::mutex lock;
    std::unordered_set<KernelObject*> live;
};
Objects& TheObjects() {
    // Allocated once and not destroyed at exit, so handle calls made from static destructors still
    // find a working lock and set.
    static Objects* objects = new Objects;
    return *objects;
}

// Owns its descriptor: deleting the object closes it. The -1 default lets an object without a
// descriptor be destroyed harmlessly.
struct FileObject : KernelObject {
    FileObject() : KernelObject(kFile) {}
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

// A search result taken in full by FindFirstFile. FindNextFile just walks the entries, so folder
// changes made after the search began do not show up.
struct FindObject : KernelObject {
    FindObject() : KernelObject(kFind) {}
    std::vector<WIN32_FIND_DATA> entries;
    // Index of the entry FindNextFile hands out next; equal to entries.size() when the search is
    // used up.
    size_t next = 0;
};

// Native form of a caller's path; on failure sets the last error.
bool Native(LPCSTR path, std::string& out) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Length is checked on the caller's form before translation; a path of exactly kMaxPath
    // characters is still accepted.
    if (std::strlen(path) > qz::path::kMaxPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (!qz::path::ToNative(path, out)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// The error for a failed call on native: a missing name is a missing file when its folder
// exists and a missing path when the folder does not.
DWORD ErrorFor(const std::string& native, int err) {
    // Only ENOENT is ambiguous between file and folder; other codes have a fixed translation. err
    // is passed by value, so the stat below may change errno freely.
    if (err != ENOENT) return ErrorFromErrno(err);
    size_t slash = native.find_last_of('/');
    // A name without a slash lives in the current directory, so the file is what is missing.
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    // For "/b.txt" the slash is at 0 and the part before it would be empty, hence the explicit
    // "/". For "/a/b.txt" the folder is "/a".
    const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);
    return (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD AttributesOf(const struct stat& st, const char* name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means that no write bit is set for owner, group or others: mode 0444 is read-only,
    // 0644 is not. The caller's own rights play no part.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
    // Dot names count as hidden, except the "." and ".." entries themselves. A null name skips the
    // test.
    if (name && name[0] == '.' && std::strcmp(name, ".") && std::strcmp(name, ".."))
        a |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is returned just when no other bit was
    // set.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Copies s into buffer of size bufferLength the way the directory calls answer: the length
// without the terminator when it fits, else the size needed with the terminator.
DWORD CopyOut(const std::string& s, DWORD bufferLength, LPSTR buffer) {
    // With "abc", a bufferLength of 3 writes nothing and returns 4, while 4 copies the text and
    // returns 3. A result smaller than bufferLength therefore means the copy was made.
    if (!buffer || s.size() + 1 > bufferLength) return DWORD(s.size() + 1);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return DWORD(s.size());
}

// Holds the command line set by the host and the one read from the process side by side, so
// removing the override brings the real one back.
struct CommandLine {
    std::mutex lock;
    bool overridden = false;
    std::string text;
    std::string real;
};
CommandLine& TheCommandLine() {
    static CommandLine* c = new CommandLine;
    return *c;
}

// One word as the Windows command-line parsers read it back: quoted when empty or holding a
// blank or a quote; inside quotes, a quote is \" and the backslashes before a quote (or
// before the closing one) are doubled.
std::string Quoted(const std::string& s) {
    // Backslashes alone need no quoting: C:\dir passes through unchanged, because they are special
    // only in front of a quote.
    if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : s) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. One backslash
        // followed by a quote becomes three and the quote (2 * 1 + 1); one followed by a letter
        // stays one.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes meet the closing quote, so they are doubled; a single one would escape
    // that quote and run this word into the next.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string RealCommandLine() {
    char exe[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length. If the link
    // cannot be read, the program path is empty.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::string line = Quoted(qz::path::ToDrive(program.c_str()));
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Arguments are the NUL-separated words after argv[0].
    size_t pos = all.find('\0');
    // The last word also ends in NUL, so the size test stops the loop there. For "prog", NUL, "a",
    // NUL (7 bytes) pos goes from 4 to 6, and 6 + 1 is not below 7. An empty argument still yields
    // a word, written as two quotes.
    while (pos != std::string::npos && pos + 1 < all.size()) {
        size_t end = all.find('\0', pos + 1);
        std::string arg = all.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        line += " " + Quoted(arg);
        pos = end;
    }
    return line;
}

}  // namespace

// Turns a finished object into a handle. From here the object belongs to the handle and is freed
// by CloseHandle or FindClose, so it must be fully set up before this call.
HANDLE RegisterObject(KernelObject* object) {
    Objects& o = TheObjects();
    std::lock_guard<std::mutex> guard(o.lock);
    o.live.insert(object);
    return object;
}

// Gives the object behind a handle, or null if the handle is not live or is of another kind. The
// kind check is what makes the callers' static_cast valid. The lock is released on return, so the
// handle must stay open while the caller uses the pointer.
KernelObject* LookupObject(HANDLE handle, KernelObject::Kind kind) {
    Objects& o = TheObjects();
    std::lock_guard<std::mutex> guard(o.lock);
    auto* object = static_cast<KernelObject*>(handle);
    // The set is searched by address alone; object->kind is read only after the address was found.
    if (!handle || handle == INVALID_HANDLE_VALUE || !o.live.count(object)) return nullptr;
    return object->kind == kind ? object : nullptr;
}

// Must run before the object is deleted, so that no lookup can find a freed address. It does not
// free the object itself.
void UnregisterObject(HANDLE handle) {
    Objects& o = TheObjects();
    std::lock_guard<std::mutex> guard(o.lock);
    o.live.erase(static_cast<KernelObject*>(handle));
}

// Fixed mapping without knowledge of the path. Callers that must tell a missing file from a
// missing folder go through ErrorFor or test ENOENT themselves. Codes not listed become
// ERROR_INVALID_PARAMETER.
DWORD ErrorFromErrno(int err) {
    switch (err) {
        case 0: return NO_ERROR;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EBADF: return ERROR_INVALID_HANDLE;
        default: return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace qz::win

using namespace qz::win;

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD error) { tLastError = error; }

// ---------------------------------------------------------------------------------------
// Paths

size_t qzPlatform_ToNativePath(LPCSTR path, LPSTR out, size_t outSize) {
    std::string native;
    // Zero covers a null path, a failed translation and a buffer that is too small alike. Unlike
    // CopyOut, the size needed is not reported.
    if (!path || !qz::path::ToNative(path, native)) return 0;
    if (!out || native.size() + 1 > outSize) return 0;
    std::memcpy(out, native.c_str(), native.size() + 1);
    return native.size();
}

size_t qzPlatform_ToDrivePath(LPCSTR nativePath, LPSTR out, size_t outSize) {
    if (!nativePath) return 0;
    std::string drive = qz::path::ToDrive(nativePath);
    if (!out || drive.size() + 1 > outSize) return 0;
    std::memcpy(out, drive.c_str(), drive.size() + 1);
    return drive.size();
}

// ---------------------------------------------------------------------------------------
// Process

LPSTR GetCommandLine() {
    CommandLine& c = TheCommandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.overridden) {
        // Built on the first call. Quoted returns at least a pair of quotes, so real is not empty
        // afterwards and is not rebuilt; the pointer handed out stays valid.
        if (c.real.empty()) c.real = RealCommandLine();
        return c.real.data();
    }
    // This pointer lasts until the next qzPlatform_SetCommandLine, which replaces the text.
    return c.text.data();
}

void qzPlatform_SetCommandLine(LPCSTR commandLine) {
    CommandLine& c = TheCommandLine();
    std::lock_guard<std::mutex> guard(c.lock);
    // Null drops the override; an empty string is an override of its own and gives an empty
    // command line.
    c.overridden = commandLine != nullptr;
    c.text = commandLine ? commandLine : "";
}

DWORD GetCurrentDirectory(DWORD bufferLength, LPSTR buffer) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    return CopyOut(qz::path::ToDrive(cwd), bufferLength, buffer);
}

BOOL SetCurrentDirectory(LPCSTR path) {
    std::string native;
    if (!Native(path, native)) return FALSE;
    // The current directory belongs to the process, so this changes how relative paths resolve on
    // every thread.
    if (chdir(native.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectory(LPCSTR path, LPVOID) {
    std::string native;
    if (!Native(path, native)) return FALSE;
    if (mkdir(native.c_str(), 0777) != 0) {
        // mkdir reports ENOENT when a parent folder is missing, since the new folder itself is
        // expected not to exist. Parents are not created.
        SetLastError(errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------
// Files

HANDLE CreateFile(LPCSTR path, DWORD access, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE) {
    // Sharing mode, security, flags and template are accepted but have no effect.
    std::string native;
    if (!Native(path, native)) return INVALID_HANDLE_VALUE;
    int flags = O_CLOEXEC;
    const bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    // Access with neither read nor write opens read-only, because POSIX has no mode for querying
    // alone; the caller then needs read permission.
    flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        // O_EXCL makes the existence check and the creation one step, so of two callers racing to
        // create a name only one succeeds.
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Only TRUNCATE_EXISTING needs write access; CREATE_ALWAYS empties a file opened for
    // reading as well (Linux truncates on O_RDONLY | O_TRUNC when the file is writable).
    if (disposition == TRUNCATE_EXISTING && !w) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Has to be asked before open, which may create the file. It only decides the last error
    // reported on success.
    const bool existed = ::access(native.c_str(), F_OK) == 0;
    // Opened without blocking: a FIFO would otherwise hold the caller until its other end
    // opens. FIFOs and folders are not files.
    int fd = ::open(native.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) {
        // EEXIST is singled out because CREATE_NEW answers ERROR_FILE_EXISTS, while the shared
        // mapping gives ERROR_ALREADY_EXISTS.
        SetLastError(errno == EEXIST ? DWORD(ERROR_FILE_EXISTS) : ErrorFor(native, errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // The type is tested on the open descriptor, so it describes exactly what was opened. Folders
    // need the test because a read-only open of one succeeds. The last condition clears O_NONBLOCK
    // again, so later reads and writes wait as usual.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto* file = new FileObject;
    file->fd = fd;
    // As on Windows, opening over an existing file with CREATE_ALWAYS/OPEN_ALWAYS says so.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : NO_ERROR);
    return RegisterObject(file);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID) {
    // Cleared first, so that a bad handle or buffer also reports zero bytes.
    if (read) *read = 0;
    auto* file = static_cast<FileObject*>(LookupObject(handle, KernelObject::kFile));
    if (!file || (!buffer && toRead)) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    // One read may return less than asked, so it repeats until the request is filled or the file
    // ends. A signal before any data (EINTR) just retries.
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Bytes that arrived before the error are in the buffer and the file position has
            // moved past them, so they are reported.
            if (read) *read = done;
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += DWORD(n);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID) {
    if (written) *written = 0;
    auto* file = static_cast<FileObject*>(LookupObject(handle, KernelObject::kFile));
    if (!file || (!buffer && toWrite)) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress is treated as a failure; continuing would loop forever.
        if (n <= 0) {
            if (written) *written = done;
            SetLastError(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += DWORD(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto* file = static_cast<FileObject*>(LookupObject(handle, KernelObject::kFile));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (fsync(file->fd) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    auto* file = static_cast<FileObject*>(LookupObject(handle, KernelObject::kFile));
    struct stat st;
    if (!file || fstat(file->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = uint64_t(st.st_size);
    // A 5 GiB file (0x140000000) gives a high half of 1 and returns 0x40000000.
    if (sizeHigh) *sizeHigh = DWORD(size >> 32);
    // A low half of 0xFFFFFFFF looks the same as INVALID_FILE_SIZE; NO_ERROR lets the caller tell
    // that size from a failure.
    SetLastError(NO_ERROR);
    return DWORD(size);
}

// With a high half, the low half is taken as unsigned so that its top bit is not spread: distance
// 0x80000000 with high 0 moves forward 2 GiB, while without a high half the same bits move back 2
// GiB. To move back by 1 with a high half, both halves are -1.
DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    auto* file = static_cast<FileObject*>(LookupObject(handle, KernelObject::kFile));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // Without a high half the distance is a signed 32-bit value; with one, a 64-bit one.
    int64_t offset = distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                                  : int64_t(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_SIZE;
    }
    off_t pos = lseek(file->fd, off_t(offset), whence);
    // A target before the start of the file ends up here, and the position stays where it was.
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_SIZE;
    }
    // The argument is both input and output: it now holds the high half of the new position,
    // counted from the start of the file.
    if (distanceHigh) *distanceHigh = LONG(uint64_t(pos) >> 32);
    SetLastError(NO_ERROR);
    return DWORD(uint64_t(pos));
}

// Accepts file handles only. A search handle has another kind, fails with ERROR_INVALID_HANDLE and
// must go to FindClose.
BOOL CloseHandle(HANDLE handle) {
    KernelObject* object = LookupObject(handle, KernelObject::kFile);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Removal comes before the delete: once freed, the address may be reused by a new object, and
    // erasing it then would kill that object's handle.
    UnregisterObject(handle);
    delete object;
    return TRUE;
}

DWORD GetFileAttributes(LPCSTR path) {
    std::string native;
    if (!Native(path, native)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat follows links, so the attributes are those of the target, while the hidden test uses
    // the name in the path. A dangling link counts as missing.
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorFor(native, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    const char* slash = std::strrchr(native.c_str(), '/');
    return AttributesOf(st, slash ? slash + 1 : native.c_str());
}

BOOL DeleteFile(LPCSTR path) {
    std::string native;
    if (!Native(path, native)) return FALSE;
    struct stat st;
    // lstat looks at the link itself, so a link to a folder is not refused and unlink removes just
    // the link.
    if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(native.c_str()) != 0) {
        SetLastError(ErrorFor(native, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileEx(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string src, dst;
    if (!Native(from, src) || !Native(to, dst)) return FALSE;
    struct stat st;
    // rename replaces an existing target silently, so the refusal has to come first. With lstat
    // even a dangling link counts as taking the name.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(dst.c_str(), &st) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (rename(src.c_str(), dst.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // Make the rename itself durable: sync the folder that now holds the name.
        std::string folder = dst.substr(0, dst.rfind('/') == std::string::npos ? 0 : dst.rfind('/') + 1);
        // For "/a/b" the folder is "/a/", for "/b" it is "/", and a bare name uses the current
        // directory. The rename is already done, so a failure here does not change the result.
        int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            ::close(dfd);
        }
    }
    return TRUE;
}

// A search lists the folder once, in directory order. As on Windows, "." and ".." are
// entries of every folder but the root.
HANDLE FindFirstFile(LPCSTR pattern, WIN32_FIND_DATA* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p(pattern);
    // The folder keeps its separator: "C:\dir\*.txt" splits into "C:\dir\" and "*.txt", and a
    // pattern in the root still names the root.
    size_t cut = p.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    std::string wildcard = cut == std::string::npos ? p : p.substr(cut + 1);
    if (qz::path::IsDriveForm(p.c_str()) && cut == std::string::npos) {  // "Z:*.txt"
        // A drive without a separator means the root of that drive here, as there is no current
        // directory per drive.
        folder = p.substr(0, 2) + "\\";
        wildcard = p.substr(2);
    }
    std::string native;
    if (folder.empty()) {
        native = ".";
    } else if (!Native(folder.c_str(), native)) {
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(native.c_str());
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* find = new FindObject;
    // The descriptor belongs to dir and ends with closedir, so it must not be closed separately.
    const int dirFd = dirfd(dir);
    struct stat folderStat, rootStat;
    // The root is recognised by device and inode, whichever path led to it.
    const bool isRoot = fstat(dirFd, &folderStat) == 0 && stat("/", &rootStat) == 0 &&
                        folderStat.st_dev == rootStat.st_dev && folderStat.st_ino == rootStat.st_ino;
    while (dirent* e = readdir(dir)) {
        if (isRoot && (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))) continue;
        // The name and its terminator must fit cFileName, which holds MAX_PATH characters; the
        // strcpy below relies on this.
        if (std::strlen(e->d_name) >= MAX_PATH) continue;
        if (!qz::path::WildcardMatch(wildcard.c_str(), e->d_name)) continue;
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, 0) != 0) continue;  // dangling link
        // Zeroed at the start, so fields not filled below, such as the file times, read as zero.
        WIN32_FIND_DATA fd{};
        fd.dwFileAttributes = AttributesOf(st, e->d_name);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        fd.nFileSizeHigh = DWORD(size >> 32);
        fd.nFileSizeLow = DWORD(size);
        std::strcpy(fd.cFileName, e->d_name);
        find->entries.push_back(fd);
    }
    closedir(dir);
    // No match is an error rather than an empty search, so a registered search holds at least one
    // entry and entries[0] exists.
    if (find->entries.empty()) {
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    // Entry 0 has just been delivered, so FindNextFile continues with entry 1.
    find->next = 1;
    return RegisterObject(find);
}

BOOL FindNextFile(HANDLE handle, WIN32_FIND_DATA* data) {
    auto* find = static_cast<FindObject*>(LookupObject(handle, KernelObject::kFind));
    if (!find || !data) {
        SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The end is not a closing: the handle stays live, and further calls give the same answer
    // until FindClose.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    KernelObject* find = LookupObject(handle, KernelObject::kFind);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    UnregisterObject(handle);
    delete find;
    return TRUE;
}
