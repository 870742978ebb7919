#pragma once
// A case-insensitive hash index from names (or a pair of names) to values, for the console's
// tables: the tables keep their order for listings, the index answers lookups in constant time.
// Case folds as strcasecmp does in the C locale: ASCII letters only.
//
// Lookups run on every command line. A name is folded and hashed once into a FoldedName, which
// then serves every lookup of it (the aliases, the command in its module, in the global
// module). The table is open addressing with linear probing over a power-of-two array of
// (hash, node) slots; nodes hold the folded key and the value, so a value's address stays put
// while the table grows or other keys come and go.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qz::console {

// A name folded to lower case, with its hash. Longer names than any table holds (a command
// line has at most 255 characters) are kept whole up to that length; they match nothing.
class FoldedName {
public:
    static constexpr size_t kMaxLength = 255;

    explicit FoldedName(const char* name) {
        uint64_t h = kOffset;
        size_t n = 0;
        for (const char* p = name; *p && n < kMaxLength; ++p) {
            auto c = Fold(static_cast<unsigned char>(*p));
            text_[n++] = static_cast<char>(c);
            h = (h ^ c) * kPrime;
        }
        // Too long to store: no table holds it, and the cut must not make it equal a shorter one.
        tooLong_ = name[n] != 0;
        text_[n] = 0;
        length_ = n;
        hash_ = h;
    }

    // Built a character at a time by a scanner that reads the name anyway: Start, then Add
    // each character, then End. The result equals FoldedName of the same text, which must be
    // at most kMaxLength long (a command line is): Add does not check, it runs per byte.
    struct Building {};
    explicit FoldedName(Building) {}
    void Start() {
        length_ = 0;
        hash_ = kOffset;
        tooLong_ = false;
    }
    void Add(char ch) {
        auto c = Fold(static_cast<unsigned char>(ch));
        text_[length_++] = static_cast<char>(c);
        hash_ = (hash_ ^ c) * kPrime;
    }
    void End() { text_[length_] = 0; }
    const char* Text() const { return text_; }
    size_t Length() const { return length_; }
    uint64_t Hash() const { return hash_; }
    bool TooLong() const { return tooLong_; }

private:
    static unsigned char Fold(unsigned char c) {
        return static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26u ? 'a' - 'A' : 0));
    }
    static constexpr uint64_t kOffset = 14695981039346656037ull;  // FNV-1a
    static constexpr uint64_t kPrime = 1099511628211ull;
    char text_[kMaxLength + 1];
    size_t length_;
    uint64_t hash_;
    bool tooLong_;
};

template <class Value>
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { Clear(); }

    // Null when absent. A single name is the pair ("", name).
    Value* Find(const FoldedName& first, const FoldedName& second) {
        if (count_ == 0 || first.TooLong() || second.TooLong()) return nullptr;
        uint64_t hash = Combine(first, second);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.node) return nullptr;
            if (s.hash == hash && Matches(s.node->key, first, second)) return &s.node->value;
        }
    }
    Value* Find(const char* first, const char* second) { return Find(FoldedName(first), FoldedName(second)); }
    Value* Find(const FoldedName& name) { return Find(Global(), name); }
    Value* Find(const char* name) { return Find(Global(), FoldedName(name)); }

    // The stored value, made (value-initialised) when absent. Names must fit FoldedName.
    Value& operator()(const char* first, const char* second) {
        FoldedName f(first), s(second);
        if (Value* found = Find(f, s)) return *found;
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        std::string key(f.Text(), f.Length());
        key += '\0';
        key.append(s.Text(), s.Length());
        auto* node = new Node{std::move(key), Value()};
        Place(Combine(f, s), node);
        ++count_;
        return node->value;
    }
    Value& operator()(const char* name) { return (*this)("", name); }

    void Erase(const char* first, const char* second) {
        FoldedName f(first), s(second);
        if (count_ == 0) return;
        uint64_t hash = Combine(f, s);
        size_t i = hash & mask_;
        for (;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.node) return;
            if (slot.hash == hash && Matches(slot.node->key, f, s)) break;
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
    void Erase(const char* name) { Erase("", name); }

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
        std::string key;  // folded; the pair joined by a NUL, which no name holds
        Value value;
    };
    struct Slot {
        uint64_t hash = 0;
        Node* node = nullptr;
    };

    static const FoldedName& Global() {
        static const FoldedName empty("");
        return empty;
    }
    // The table masks the low bits, which FNV mixes least: the halves are stirred together.
    static uint64_t Combine(const FoldedName& first, const FoldedName& second) {
        uint64_t h = first.Hash() * 0x9E3779B97F4A7C15ull ^ second.Hash();
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 29);
    }
    // Names are short: a plain loop beats two library calls.
    static bool Same(const char* a, const char* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static bool Matches(const std::string& key, const FoldedName& first, const FoldedName& second) {
        size_t a = first.Length(), b = second.Length();
        return key.size() == a + 1 + b && Same(key.data(), first.Text(), a) && key[a] == 0 &&
               Same(key.data() + a + 1, second.Text(), b);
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
