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
#include <bit>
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
        size_t n = strnlen(name, kMaxLength + 1);
        // Too long to store: no table holds it, and the cut must not make it equal a shorter one.
        tooLong_ = n > kMaxLength;
        Set(name, tooLong_ ? kMaxLength : n);
    }

    // The global module's name, "", made at compile time.
    constexpr FoldedName() : text_{}, length_(0), hash_(kOffset), tooLong_(false) {}

    // For a scanner that has found the name's bounds: `length` bytes of `text`, none a zero,
    // at most kMaxLength (a command line is shorter). `text` must be readable up to the next
    // multiple of 8 bytes past it (the scanner's buffers are): it is copied a word at a time.
    // Equals FoldedName of the same text.
    struct Unset {};
    explicit FoldedName(Unset) {}
    void Assign(const char* text, size_t length) {
        for (size_t i = 0; i < length; i += 8) std::memcpy(text_ + i, text + i, 8);
        tooLong_ = false;
        Fold(length);
    }
    const char* Text() const { return text_; }
    size_t Length() const { return length_; }
    uint64_t Hash() const { return hash_; }
    bool TooLong() const { return tooLong_; }

private:
    // Eight bytes at once: 'A' to 'Z' to lower case, every other byte as it is.
    static uint64_t FoldWord(uint64_t x) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
        uint64_t low = x & ~kHigh;                          // no carry leaves a byte below
        uint64_t atLeastA = low + kOnes * (0x80 - 'A');     // high bit: at least 'A'
        uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);    // high bit: past 'Z'
        uint64_t upper = atLeastA & ~pastZ & ~x & kHigh;    // ASCII capitals only
        return x | (upper >> 2);                            // 0x80 >> 2 is the case bit
    }
    // Copied, zero-padded to whole words, folded and hashed a word at a time: names are
    // short, and a byte at a time costs a dozen instructions each.
    void Set(const char* text, size_t length) {
        std::memcpy(text_, text, length);
        Fold(length);
    }
    void Fold(size_t length) {
        std::memset(text_ + length, 0, 8);
        uint64_t h = kOffset;
        for (size_t i = 0; i < length; i += 8) {
            uint64_t w;
            std::memcpy(&w, text_ + i, 8);
            w = FoldWord(w);
            std::memcpy(text_ + i, &w, 8);
            h = (h ^ w) * kPrime;
            h ^= h >> 32;
        }
        length_ = length;
        hash_ = h;
    }
    static constexpr uint64_t kOffset = 14695981039346656037ull;
    static constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    // Room past the zero for an 8-byte load at any position: compares go a word at a time.
    char text_[kMaxLength + 1 + 8];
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

    // Null when absent. A single name is the pair ("", name). Inline: it runs a few times for
    // every command line, and most of a miss is the call.
    [[gnu::always_inline]] Value* Find(const FoldedName& first, const FoldedName& second) {
        if (count_ == 0 || first.TooLong() || second.TooLong()) return nullptr;
        uint64_t hash = Combine(first, second);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.node) return nullptr;
            if (s.hash == hash && Matches(*s.node, first, second)) return &s.node->value;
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
        size_t length = key.size();
        key.append(8, '\0');  // room for the last word of a compare
        auto* node = new Node{std::move(key), length, Value()};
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
            if (slot.hash == hash && Matches(*slot.node, f, s)) break;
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
        std::string key;  // folded; the pair joined by a NUL, which no name holds; 8 NULs after
        size_t length;    // of the key without the NULs after it
        Value value;
    };
    struct Slot {
        uint64_t hash = 0;
        Node* node = nullptr;
    };

    static const FoldedName& Global() {
        static constexpr FoldedName kEmpty;
        return kEmpty;
    }
    // The table masks the low bits, which FNV mixes least: the halves are stirred together.
    static uint64_t Combine(const FoldedName& first, const FoldedName& second) {
        uint64_t h = first.Hash() * 0x9E3779B97F4A7C15ull ^ second.Hash();
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 29);
    }
    // Names are short: a word at a time, the last word masked to the bytes that count. Both
    // sides have 8 readable bytes past their end.
    static bool Same(const char* a, const char* b, size_t n) {
        static_assert(std::endian::native == std::endian::little, "the mask keeps the low bytes");
        uint64_t x, y;
        for (; n >= 8; n -= 8, a += 8, b += 8) {
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
            if (x != y) return false;
        }
        if (n == 0) return true;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return ((x ^ y) & (~0ull >> (64 - 8 * n))) == 0;
    }
    static bool Matches(const Node& node, const FoldedName& first, const FoldedName& second) {
        size_t a = first.Length(), b = second.Length();
        const char* key = node.key.data();
        return node.length == a + 1 + b && Same(key, first.Text(), a) && key[a] == 0 &&
               Same(key + a + 1, second.Text(), b);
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
