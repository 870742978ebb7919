#pragma once
// Flat tables keyed by non-null pointers, for the live-object tables that validate handles or
// find a block's record (global blocks, device objects, the leak tracker). Open addressing
// with linear probing over a power-of-two capacity and backward-shift deletion, so a lookup
// reads one or two cache lines where a node-based table chases a pointer per node. Not
// thread-safe: owners lock. For the tree alone, so the header is not installed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::win {

template <class Value>
class PointerMap {
public:
    // Null when key is absent (or null).
    Value* Find(const void* key) {
        if (!key || slots_.empty()) return nullptr;
        for (size_t i = Home(key); slots_[i].key; i = (i + 1) & mask_)
            if (slots_[i].key == key) return &slots_[i].value;
        return nullptr;
    }
    const Value* Find(const void* key) const { return const_cast<PointerMap*>(this)->Find(key); }
    // False when key is null or already present (its value is then left as it was).
    bool Insert(const void* key, Value value) {
        if (!key) return false;
        if ((count_ + 1) * 8 > slots_.size() * 5) Grow();  // keep load under 5/8
        size_t i = Home(key);
        for (; slots_[i].key; i = (i + 1) & mask_)
            if (slots_[i].key == key) return false;
        slots_[i] = Slot{key, value};
        ++count_;
        return true;
    }
    // False when key was not present.
    bool Erase(const void* key) {
        if (!key || slots_.empty()) return false;
        size_t i = Home(key);
        for (; slots_[i].key != key; i = (i + 1) & mask_)
            if (!slots_[i].key) return false;
        // Pull later members of the run back over the hole so no probe stops short of them.
        for (size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
            size_t home = Home(slots_[j].key);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --count_;
        return true;
    }
    size_t Size() const { return count_; }

private:
    struct Slot {
        const void* key = nullptr;  // null marks an empty slot
        [[no_unique_address]] Value value{};
    };
    // Address bits above the 16-byte alignment, with the bits above the table's width folded
    // in. Blocks made one after another land in neighbouring slots, so walking them in
    // order stays in cache (a multiplicative mix makes every probe a miss), while blocks
    // far apart (big mapped allocations) still spread over the table.
    size_t Home(const void* key) const {
        const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(key)) >> 4;
        return size_t(x ^ (x >> bits_) ^ (x >> (2 * bits_))) & mask_;
    }
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        size_t capacity = old.empty() ? 64 : old.size() * 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        bits_ = 0;
        while ((size_t(1) << bits_) < capacity) ++bits_;
        count_ = 0;
        for (const Slot& s : old)
            if (s.key) Insert(s.key, s.value);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;
    unsigned bits_ = 0;
};

// A set of non-null pointers: the map with nothing beside each key (a slot is one pointer).
class PointerSet {
public:
    // False when p is null or already present.
    bool Insert(const void* p) { return map_.Insert(p, Nothing{}); }
    bool Contains(const void* p) const { return map_.Find(p) != nullptr; }
    // False when p was not present.
    bool Erase(const void* p) { return map_.Erase(p); }
    size_t Size() const { return map_.Size(); }

private:
    struct Nothing {};
    PointerMap<Nothing> map_;
};

}  // namespace qz::win
