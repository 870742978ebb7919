// Script files: the in-memory cache, loading with comment removal, and the script commands.
// Running a script's lines is script_runner.cpp's, above the executor.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/local.h"
#include "qz/qzFileIO.h"

namespace qz::console {

namespace {

// Keeps each loaded script in memory as comment-free text, filed under a key made from its file
// name. Loading builds the key, stops if the cache already has it, finds the file, reads it whole,
// strips the comments and appends the result. Lookup and unloading go through the same key, so any
// spelling of the path that ends in the same file name reaches the same entry. The text commands
// sit on top of load and unload and turn their result codes into console messages.
constexpr LONG kAlreadyLoaded = static_cast<LONG>(0x80004004);

struct Script {
    std::string key;   // file name, ".cfg" added when it has no "."; case counts
    std::string text;  // comments removed
};

struct Scripts {
    std::vector<Script> cache;  // load order
} sc;

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

}  // namespace

// The folder is dropped, so "a/x", "b/x.cfg" and "x" all give "x.cfg" and share one cache entry.
std::string ScriptKey(const char* path) {
    std::string key = FileNamePart(path);
    if (key.find('.') == std::string::npos) key += ".cfg";
    return key;
}

namespace {

int FindScript(const std::string& key) {
    for (size_t i = 0; i < sc.cache.size(); ++i)
        if (sc.cache[i].key == key) return static_cast<int>(i);
    return -1;
}

bool Exists(const char* path) { return zarGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// "//" runs to the next line end of any kind, so files with LF or CR line ends keep the
// lines after a comment; "/*" runs through the next "*/". Quotes do not protect either.
std::string RemoveComments(const char* text, size_t size) {
    std::string out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        if (text[i] == '/' && i + 1 < size && text[i + 1] == '/') {
            i += 2;
            while (i < size && text[i] != '\r' && text[i] != '\n') ++i;
        } else if (text[i] == '/' && i + 1 < size && text[i + 1] == '*') {
            i += 2;
            while (i < size && !(text[i] == '*' && i + 1 < size && text[i + 1] == '/')) ++i;
            // An unclosed comment swallows the rest of the text.
            i = i < size ? i + 2 : size;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

// The pointer belongs to the cache: loading or unloading any script may move or free the text, so
// copy it before doing either.
const char* LoadedScript(const std::string& key) {
    int index = FindScript(key);
    return index < 0 ? nullptr : sc.cache[static_cast<size_t>(index)].text.c_str();
}

LONG RunScriptCommand(ULONG id, const char* argument) {
    if (id == 5402) {
        if (zarConsole_UnloadScript(argument) < 0) zarConsole_Print("Script %s hadn't been loaded.", argument);
        return 0;
    }
    // Without unloading first, the load below would find the key and skip reading the file again.
    if (id == 5401) zarConsole_UnloadScript(argument);
    LONG result = zarConsole_LoadScript(argument);
    if (result == -2)
        zarConsole_Print("Can't find script %s.\n", argument);
    else if (result == kAlreadyLoaded)
        zarConsole_Print("Script %s is existing. Loading was skipped.\n", argument);
    return 0;
}

}  // namespace qz::console

using namespace qz::console;

LONG zarConsole_LoadScript(const char* path) {
    if (!IsRegistryReady() || !path) return E_FAIL;
    std::string key = ScriptKey(path);
    if (FindScript(key) >= 0) return kAlreadyLoaded;

    std::string full = path;
    if (full.find('.') == std::string::npos) full += ".cfg";
    if (!Exists(full.c_str())) {
        const char* name = FileNamePart(path);
        char folder[256] = "";
        if (zarFileIO_GetFolder(folder, nullptr) < 0) LaunchDirectory(folder);
        // The folder must end in a separator: "C:\data\" gives "C:\data\;C:\data\Scripts".
        std::string folders = std::string(folder) + ";" + folder + "Scripts";
        char found[780] = "";
        DWORD length = zarSearchPath(folders.c_str(), name, std::strchr(name, '.') ? nullptr : ".cfg",
                                     sizeof found, found, nullptr);
        // A length of 780 or more cannot have fit in the buffer with its terminator, so it counts
        // as not found.
        if (length == 0 || length >= sizeof found || !Exists(found)) {
            zarConsole_UrgentPrint("Script not found: '%s'", path);
            return -2;
        }
        full = found;
    }

    HANDLE file = zarCreateFile(full.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file) return -1;
    DWORD size = zarGetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        zarCloseHandle(file);
        return E_FAIL;
    }
    std::vector<char> buffer;
    try {
        // The extra byte keeps the buffer non-empty for an empty file, which skips the read and is
        // cached as "" rather than failing.
        buffer.assign(static_cast<size_t>(size) + 1, 0);
    } catch (const std::bad_alloc&) {
        zarCloseHandle(file);
        return E_FAIL;
    }
    DWORD read = 0;
    BOOL ok = size == 0 || zarReadFile(file, buffer.data(), size, &read, nullptr);
    zarCloseHandle(file);
    // A short read fails before anything is cached, so a partial script is never kept.
    if (!ok || read < size) return E_FAIL;
    // The text ends at the first zero byte, as a C string would.
    sc.cache.push_back({key, RemoveComments(buffer.data(), strnlen(buffer.data(), size))});
    return 0;
}

LONG zarConsole_UnloadScript(const char* name) {
    if (!name) return E_FAIL;
    // Tested before the key is built, so a script file all.cfg is unloaded alone only as
    // "all.cfg". This branch also works when the registry is not ready.
    if (strcasecmp(name, "all") == 0) {
        sc.cache.clear();
        sc.cache.shrink_to_fit();
        return 0;
    }
    if (!IsRegistryReady()) return E_FAIL;
    int index = FindScript(ScriptKey(name));
    if (index < 0) return E_FAIL;
    sc.cache.erase(sc.cache.begin() + index);
    return 0;
}
