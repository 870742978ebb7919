// The table of live blocks, keyed by address. Each block remembers where it was asked for,
// its size (from the size query the owning allocator installs) and an optional comment.
// Listings go in registration order unless sorted by size. The library never allocates
// through the allocator it watches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qz/platform/pointer_table.h"
#include "qz/qzMemLeak.h"

namespace qz::memleak {

namespace {

struct Block {
    void* address;
    const std::string* file;  // interned: a copy per block cost an allocation per block
    int line;
    ULONG bytes;
    std::string comment;
    bool hasComment;
    uint64_t order;  // registration order
};

struct Failure {
    ULONG size;
    std::string file;
    int line;
};

struct Tracker {
    std::mutex lock;
    std::vector<Block> live;  // unordered: a free moves the last block into the gap
    qz::win::PointerMap<uint32_t> index;  // live block address -> its place in `live`
    std::set<std::string, std::less<>> files;  // every file name seen; nodes never move
    const std::string* lastFile = nullptr;
    uint64_t nextOrder = 0;
    ULONG totalBytes = 0;
    ZARMEMLEAK_SIZE_QUERY sizeQuery = nullptr;
    ULONG failedCount = 0;
    std::vector<Failure> failures;  // the most recent ones, bounded
};
Tracker& TheTracker() {
    static Tracker* t = new Tracker;  // must outlive every static destructor that frees
    return *t;
}

// Blocks come in runs from one file, so the last name is checked before the set. Caller
// holds the lock.
const std::string* Intern(Tracker& t, const char* file) {
    std::string_view name = file ? file : "";
    if (t.lastFile && *t.lastFile == name) return t.lastFile;
    auto it = t.files.find(name);
    if (it == t.files.end()) it = t.files.emplace(name).first;
    t.lastFile = &*it;
    return t.lastFile;
}

constexpr size_t kKeptFailures = 64;
constexpr LONG kFail = LONG(0x80004005);

std::vector<const Block*> InOrder(const Tracker& t) {
    std::vector<const Block*> blocks;
    blocks.reserve(t.live.size());
    for (const Block& b : t.live) blocks.push_back(&b);
    std::sort(blocks.begin(), blocks.end(), [](const Block* a, const Block* b) { return a->order < b->order; });
    return blocks;
}

// Callbacks take mutable texts; hand them copies so a callback cannot damage the table.
std::vector<char> Text(const std::string& s) { return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1); }

struct Place {
    const Block* first;
    const Block* commented = nullptr;  // the place's comment: its first block that has one
    ULONG blocks = 0;
    ULONG bytes = 0;
};

}  // namespace

}  // namespace qz::memleak

using namespace qz::memleak;

LONG zarMemLeak_Alloc(void* block, const char* file, int line) {
    if (!block) return kFail;
    Tracker& t = TheTracker();
    ZARMEMLEAK_SIZE_QUERY query;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        query = t.sizeQuery;
    }
    // Outside the lock: the query belongs to the allocator and may take its own lock.
    ULONG bytes = query ? ULONG(query(block)) : 0;
    std::lock_guard<std::mutex> guard(t.lock);
    Block fresh{block, Intern(t, file), line, bytes, {}, false, t.nextOrder++};
    if (uint32_t* at = t.index.Find(block)) {
        // Registered twice without a free: the newer registration wins.
        t.totalBytes -= t.live[*at].bytes;
        t.live[*at] = std::move(fresh);
    } else {
        t.index.Insert(block, uint32_t(t.live.size()));
        t.live.push_back(std::move(fresh));
    }
    t.totalBytes += bytes;
    return 0;
}

LONG zarMemLeak_Free(void* block) {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    uint32_t* at = t.index.Find(block);
    if (!at) return kFail;
    const uint32_t gap = *at;
    t.totalBytes -= t.live[gap].bytes;
    if (gap + 1 != t.live.size()) {
        t.live[gap] = std::move(t.live.back());
        *t.index.Find(t.live[gap].address) = gap;
    }
    t.live.pop_back();
    t.index.Erase(block);
    return 0;
}

LONG zarMemLeak_AllocFailed(ULONG size, const char* file, int line) {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    ++t.failedCount;
    if (t.failures.size() == kKeptFailures) t.failures.erase(t.failures.begin());
    t.failures.push_back(Failure{size, file ? file : "", line});
    return 0;
}

LONG zarMemLeak_GetStats(ULONG* blocks, ULONG* bytes) {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    if (blocks) *blocks = ULONG(t.live.size());
    if (bytes) *bytes = t.totalBytes;
    return 0;
}

// Callbacks run on a snapshot taken under the lock, so they may allocate or free tracked
// blocks themselves.
LONG zarMemLeak_EnumFiles(ZARMEMLEAK_FILE_CALLBACK callback, void* context) {
    if (!callback) return kFail;
    struct FileTotal {
        std::string file;
        ULONG blocks = 0, bytes = 0;
    };
    std::vector<FileTotal> files;
    {
        Tracker& t = TheTracker();
        std::lock_guard<std::mutex> guard(t.lock);
        std::map<std::string, size_t> index;
        for (const Block* b : InOrder(t)) {
            auto [it, inserted] = index.emplace(*b->file, files.size());
            if (inserted) files.push_back(FileTotal{*b->file});
            files[it->second].blocks += 1;
            files[it->second].bytes += b->bytes;
        }
    }
    for (const FileTotal& f : files) {
        std::vector<char> name = Text(f.file);
        callback(name.data(), f.blocks, f.bytes, context);
    }
    return LONG(files.size());
}

// One call per place (file and line). A positive selector lists at most that many places
// (the largest ones first when sorted by size); 0 or less lists them all.
ULONG zarMemLeak_EnumLeaks(int selector, LEAK_SORT sort, ZARMEMLEAK_BLOCK_CALLBACK callback,
                           void* context) {
    struct Entry {
        void* block;
        std::string file;
        int line;
        std::string comment;
        bool hasComment;
        ULONG bytes;
        ULONG count;
    };
    std::vector<Entry> entries;
    {
        Tracker& t = TheTracker();
        std::lock_guard<std::mutex> guard(t.lock);
        std::vector<Place> places;
        std::map<std::pair<std::string, int>, size_t> index;
        for (const Block* b : InOrder(t)) {
            auto [it, inserted] = index.emplace(std::make_pair(*b->file, b->line), places.size());
            if (inserted) places.push_back(Place{b});
            Place& place = places[it->second];
            place.blocks += 1;
            place.bytes += b->bytes;
            if (!place.commented && b->hasComment) place.commented = b;
        }
        if (sort == LEAK_SORT_SIZE)
            std::stable_sort(places.begin(), places.end(),
                             [](const Place& a, const Place& b) { return a.bytes > b.bytes; });
        if (selector > 0 && places.size() > size_t(selector)) places.resize(size_t(selector));
        for (const Place& p : places)
            entries.push_back(Entry{p.first->address, *p.first->file, p.first->line,
                                    p.commented ? p.commented->comment : std::string(), p.commented != nullptr,
                                    p.bytes, p.blocks});
    }
    ULONG listed = 0;
    for (const Entry& e : entries) {
        listed += e.bytes;
        if (!callback) continue;
        std::vector<char> file = Text(e.file), comment = Text(e.comment);
        callback(e.block, file.data(), e.line, e.hasComment ? comment.data() : nullptr, e.bytes,
                 int(e.count), context);
    }
    return listed;
}

LONG zarMemLeak_EnumBlocks(ZARMEMLEAK_BLOCK_CALLBACK callback, void* context) {
    if (!callback) return kFail;
    std::vector<Block> blocks;
    {
        Tracker& t = TheTracker();
        std::lock_guard<std::mutex> guard(t.lock);
        for (const Block* b : InOrder(t)) blocks.push_back(*b);
    }
    for (const Block& b : blocks) {
        std::vector<char> file = Text(*b.file), comment = Text(b.comment);
        callback(b.address, file.data(), b.line, b.hasComment ? comment.data() : nullptr, b.bytes, 1, context);
    }
    return LONG(blocks.size());
}

LONG zarMemLeak_MakeDumpTo(const char* path) {
    if (!path || !*path) return kFail;
    std::string text;
    {
        Tracker& t = TheTracker();
        std::lock_guard<std::mutex> guard(t.lock);
        char line[768];
        std::snprintf(line, sizeof line, "qzMemLeak dump: %lu live blocks, %lu bytes, %lu failed allocations\n",
                      (unsigned long)t.live.size(), (unsigned long)t.totalBytes, (unsigned long)t.failedCount);
        text += line;
        for (const Block* b : InOrder(t)) {
            std::snprintf(line, sizeof line, "%p %10lu bytes  %s(%d)%s%s\n", b->address, (unsigned long)b->bytes,
                          b->file->c_str(), b->line, b->hasComment ? "  " : "", b->hasComment ? b->comment.c_str() : "");
            text += line;
        }
        for (const Failure& f : t.failures) {
            std::snprintf(line, sizeof line, "failed %10lu bytes  %s(%d)\n", (unsigned long)f.size, f.file.c_str(), f.line);
            text += line;
        }
    }
    FILE* out = std::fopen(path, "wb");
    if (!out) return kFail;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = (std::fclose(out) == 0) && ok;
    return ok ? 0 : kFail;
}

// The dump goes to QZ_MEMLEAK_DUMP when set, else "qzMemLeak.txt" in the current folder.
LONG zarMemLeak_MakeDump() {
    const char* path = std::getenv("QZ_MEMLEAK_DUMP");
    return zarMemLeak_MakeDumpTo(path && *path ? path : "qzMemLeak.txt");
}

void zarMemLeak_SetSizeQuery(ZARMEMLEAK_SIZE_QUERY query) {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    t.sizeQuery = query;
}

LONG zarMemLeak_SetComment(void* block, const char* comment) {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    uint32_t* at = t.index.Find(block);
    if (!at) return kFail;
    Block& b = t.live[*at];
    b.hasComment = comment != nullptr;
    b.comment = comment ? comment : "";
    return 0;
}

ULONG zarMemLeak_GetFailedCount() {
    Tracker& t = TheTracker();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.failedCount;
}
