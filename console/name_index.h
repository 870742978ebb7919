#pragma once
// A case-insensitive hash index from names (or a pair of names) to values, for the console's
// tables: the tables keep their order for listings, the index answers lookups in constant time.
// Case folds as strcasecmp does in the C locale: ASCII letters only.
//
// Lookups run on every command line, so they fold and hash the caller's text in one pass,
// without copying it: open addressing with linear probing over a power-of-two table of
// (hash, node) slots, FNV-1a over the folded bytes. Nodes hold the folded key and the value,
// so a value's address stays put while the table grows or other keys come and go.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qz::console {

template <class Value>
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { Clear(); }

    // Null when absent. `second` names the member of a pair; "" for a single name.
    Value* Find(const char* first, const char* second = "") {
        if (count_ == 0) return nullptr;
        uint64_t hash = Hash(first, second);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.node) return nullptr;
            if (s.hash == hash && Matches(s.node->key, first, second)) return &s.node->value;
        }
    }
    // The stored value, made (value-initialised) when absent.
    Value& operator()(const char* first, const char* second = "") {
        if (Value* found = Find(first, second)) return *found;
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        uint64_t hash = Hash(first, second);
        auto* node = new Node{FoldedKey(first, second), Value()};
        Place(hash, node);
        ++count_;
        return node->value;
    }
    void Erase(const char* first, const char* second = "") {
        if (count_ == 0) return;
        uint64_t hash = Hash(first, second);
        size_t i = hash & mask_;
        for (;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.node) return;
            if (s.hash == hash && Matches(s.node->key, first, second)) break;
        }
        delete slots_[i].node;
        slots_[i] = Slot{};
        --count_;
        // Backward shift: later members of the probe run move into the gap when their home
        // slot does not lie between the gap and them, so that no lookup stops early.
        for (size_t gap = i, j = (i + 1) & mask_; slots_[j].node; j = (j + 1) & mask_) {
            size_t home = slots_[j].hash & mask_;
            bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
            if (stays) continue;
            slots_[gap] = slots_[j];
            slots_[j] = Slot{};
            gap = j;
        }
    }
    void Clear() {
        for (Slot& s : slots_) delete s.node;
        slots_.clear();
        mask_ = 0;
        count_ = 0;
    }
    bool Empty() const { return count_ == 0; }
    size_t Size() const { return count_; }

private:
    struct Node {
        std::string key;  // folded; a pair is joined by a NUL, which no name holds
        Value value;
    };
    struct Slot {
        uint64_t hash = 0;
        Node* node = nullptr;
    };

    static constexpr uint64_t kOffset = 14695981039346656037ull;
    static constexpr uint64_t kPrime = 1099511628211ull;

    static unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

    // Hashes each byte with bit 5 set: that folds the letters' case without a branch, and the
    // few other bytes it pairs up only share a hash, never compare equal.
    static uint64_t Hash(const char* first, const char* second) {
        uint64_t h = kOffset;
        for (const char* p = first; *p; ++p) h = (h ^ (static_cast<unsigned char>(*p) | 0x20u)) * kPrime;
        h *= kPrime;  // the separator, a zero byte
        for (const char* p = second; *p; ++p) h = (h ^ (static_cast<unsigned char>(*p) | 0x20u)) * kPrime;
        // FNV's low bits mix poorly and the table masks them: fold the high half in.
        return h ^ (h >> 29);
    }
    static bool Matches(const std::string& key, const char* first, const char* second) {
        const char* k = key.c_str();
        const char* end = k + key.size();
        for (const char* p = first; *p; ++p, ++k)
            if (k == end || static_cast<unsigned char>(*k) != Lower(static_cast<unsigned char>(*p))) return false;
        if (k == end || *k++ != 0) return false;
        for (const char* p = second; *p; ++p, ++k)
            if (k == end || static_cast<unsigned char>(*k) != Lower(static_cast<unsigned char>(*p))) return false;
        return k == end;
    }
    static std::string FoldedKey(const char* first, const char* second) {
        std::string key;
        for (const char* p = first; *p; ++p) key += static_cast<char>(Lower(static_cast<unsigned char>(*p)));
        key += '\0';
        for (const char* p = second; *p; ++p) key += static_cast<char>(Lower(static_cast<unsigned char>(*p)));
        return key;
    }
    void Place(uint64_t hash, Node* node) {
        size_t i = hash & mask_;
        while (slots_[i].node) i = (i + 1) & mask_;
        slots_[i] = Slot{hash, node};
    }
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.node) Place(s.hash, s.node);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

}  // namespace qz::console
