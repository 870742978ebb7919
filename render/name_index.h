#pragma once
// Keys for the managers' hash indexes: names folded as strncasecmp compares them in the C
// locale (ASCII letters only, at most 256 characters), so that an index answers exactly what
// a case-insensitive walk of the list would.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qz::render {

constexpr size_t kNameCompareLength = 256;

inline char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Appends the folded name, cut where the compare stops.
inline void AppendFolded(std::string& key, std::string_view name) {
    if (name.size() > kNameCompareLength) name = name.substr(0, kNameCompareLength);
    for (char c : name) key += FoldChar(c);
}

inline std::string FoldedName(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    AppendFolded(key, name);
    return key;
}

struct FoldedKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct FoldedKeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class Value>
using FoldedMap = std::unordered_map<std::string, Value, FoldedKeyHash, FoldedKeyEqual>;

}  // namespace qz::render
