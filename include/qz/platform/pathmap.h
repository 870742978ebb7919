#pragma once
// Translation between the kernel's Windows-form paths and native ones. Shared, as a small
// static library (qz_pathmap), by the kernel's file calls and by libqzFileIO.so (which cannot
// link the kernel). Everything here is hidden inside whichever library links it, so the
// header is not installed: hosts use qzPlatform_ToNativePath / qzPlatform_ToDrivePath.
#include <string>

namespace qz::path {

// The longest path (in characters, without the terminator) the translation takes: the
// native system's own limit, beyond which no call could succeed anyway.
constexpr size_t kMaxPath = 4095;

// True for "X:\..." / "X:/..." / "X:" (a drive letter and a colon).
bool IsDriveForm(const char* path);

// Drive form or native, either separator -> native. The file-system root is drive Z:; any
// other drive letter has no native counterpart and fails (false). With resolveCase, each
// component that does not exist with its exact spelling is replaced by the first entry of
// its folder (in directory order) that matches it without regard to case; components that
// match nothing are kept as given, so new files can be created. A path longer than kMaxPath
// fails.
bool ToNative(const char* path, std::string& out, bool resolveCase = true);

// Native -> drive form: an absolute path gets the drive "Z:" and backslashes; a relative one
// only has its separators turned into backslashes.
std::string ToDrive(const char* nativePath);

// Makes a native path absolute against the current directory (no file-system lookup beyond
// getcwd; "." and ".." are folded lexically).
std::string Absolute(const std::string& nativePath);

// The folder of the running executable, native, ending in '/'; empty when unknown.
std::string ExecutableFolder();

// Case-insensitive wildcard match of a name against a pattern with '*' and '?', with the
// Windows rule that "*.*" matches every name (also names without a dot).
bool WildcardMatch(const char* pattern, const char* name);

}  // namespace qz::path
