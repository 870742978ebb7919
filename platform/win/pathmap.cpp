#include "qz/platform/pathmap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace qz::path {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The first entry of folder whose name equals name without regard to ASCII case.
bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(dir);
    return ok;
}

std::vector<std::string> Split(const std::string& p) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : p) {
        if (c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

bool IsDriveForm(const char* path) {
    return path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool ToNative(const char* path, std::string& out, bool resolveCase) {
    out.clear();
    if (!path || std::strlen(path) > kMaxPath) return false;
    std::string p;
    if (IsDriveForm(path)) {
        if (std::toupper(static_cast<unsigned char>(path[0])) != 'Z') return false;
        p = "/";
        p += path + 2;
    } else {
        p = path;
    }
    // One forward slash for each run of separators.
    std::string norm;
    norm.reserve(p.size());
    for (char c : p) {
        if (IsSeparator(c)) {
            if (norm.empty() || norm.back() != '/') norm += '/';
        } else {
            norm += c;
        }
    }
    if (!resolveCase || norm.empty()) {
        out = norm;
        return true;
    }

    const bool absolute = norm[0] == '/';
    const bool trailing = norm.size() > 1 && norm.back() == '/';
    std::string base = absolute ? "/" : "";
    bool resolving = true;
    std::vector<std::string> parts = Split(norm);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (resolving && part != "." && part != "..") {
            if (!Exists(base + part)) {
                std::string variant;
                if (FindCaseVariant(base, part, variant))
                    part = variant;
                else
                    resolving = false;  // nothing below a missing folder can exist
            }
        }
        base += part;
        if (i + 1 < parts.size() || trailing) base += '/';
    }
    if (base.size() > kMaxPath) return false;
    out = base;
    return true;
}

std::string ToDrive(const char* nativePath) {
    std::string out;
    if (!nativePath) return out;
    if (nativePath[0] == '/') out = "Z:";
    for (const char* c = nativePath; *c; ++c) {
        char ch = *c == '/' ? '\\' : *c;
        if (ch == '\\' && !out.empty() && out.back() == '\\') continue;
        out += ch;
    }
    return out;
}

std::string Absolute(const std::string& nativePath) {
    std::string p = nativePath;
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return nativePath;
        p = std::string(cwd) + "/" + p;
    }
    const bool trailing = p.size() > 1 && p.back() == '/';
    std::vector<std::string> kept;
    for (const std::string& part : Split(p)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = "/";
    for (size_t i = 0; i < kept.size(); ++i) {
        out += kept[i];
        if (i + 1 < kept.size() || trailing) out += '/';
    }
    return out;
}

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    std::string s(buf);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

bool WildcardMatch(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) return true;
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' ||
                   std::tolower(static_cast<unsigned char>(*p)) ==
                       std::tolower(static_cast<unsigned char>(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

}  // namespace qz::path
