#pragma once
// A case-insensitive hash index from names (or a pair of names) to values, for the console's
// tables: the tables keep their order for listings, the index answers lookups in constant time.
// Case folds as strcasecmp does in the C locale: ASCII letters only.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qz::console {

template <class Value>
class NameIndex {
public:
    // Null when absent.
    Value* Find(std::string_view first, std::string_view second = {}) {
        char key[kMaxKey];
        size_t length = 0;
        if (!Fold(first, second, key, &length)) return nullptr;  // longer than any stored key
        auto found = map_.find(std::string_view(key, length));
        return found == map_.end() ? nullptr : &found->second;
    }
    // The stored value, made (value-initialised) when absent.
    Value& operator()(std::string_view first, std::string_view second = {}) {
        std::string key = Key(first, second);
        return map_[key];
    }
    void Erase(std::string_view first, std::string_view second = {}) {
        auto found = map_.find(std::string_view(Key(first, second)));
        if (found != map_.end()) map_.erase(found);
    }
    void Clear() { map_.clear(); }
    bool Empty() const { return map_.empty(); }

private:
    static constexpr size_t kMaxKey = 256;

    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
    // The pair joined by a NUL, which no name holds.
    static bool Fold(std::string_view first, std::string_view second, char* out, size_t* length) {
        if (first.size() + second.size() + 1 > kMaxKey) return false;
        char* p = out;
        for (char c : first) *p++ = Lower(c);
        *p++ = 0;
        for (char c : second) *p++ = Lower(c);
        *length = static_cast<size_t>(p - out);
        return true;
    }
    static std::string Key(std::string_view first, std::string_view second) {
        std::string key(first.size() + second.size() + 1, '\0');
        char* p = key.data();
        for (char c : first) *p++ = Lower(c);
        ++p;
        for (char c : second) *p++ = Lower(c);
        return key;
    }

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    std::unordered_map<std::string, Value, Hash, Equal> map_;
};

}  // namespace qz::console
