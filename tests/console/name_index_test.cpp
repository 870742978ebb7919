// The console's case-insensitive hash index: lookups against a plain map of folded keys under a
// long run of inserts and removals (growth, clustered probe runs, removals from their middle),
// and the cases where folding or joining a pair could make two keys one.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

#include "console/name_index.h"

using qz::console::FoldedName;
using qz::console::NameIndex;

namespace {

std::string Fold(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

TEST(NameIndex, AgreesWithAMapThroughInsertsAndRemovals) {
    NameIndex<int> index;
    std::map<std::pair<std::string, std::string>, int> model;
    std::mt19937 random(7);
    // Few short names over a small alphabet in both cases: many keys meet in the same probe
    // runs, and the same key comes back in another case.
    auto name = [&] {
        std::string s;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) s += "abcABC"[random() % 6];
        return s;
    };
    for (int step = 0; step < 20000; ++step) {
        std::string first = random() % 4 ? "" : name(), second = name();
        auto key = std::make_pair(Fold(first), Fold(second));
        switch (random() % 3) {
            case 0:
                index(first.c_str(), second.c_str()) = step;
                model[key] = step;
                break;
            case 1:
                index.Erase(first.c_str(), second.c_str());
                model.erase(key);
                break;
            default: {
                int* found = index.Find(first.c_str(), second.c_str());
                auto expected = model.find(key);
                ASSERT_EQ(found != nullptr, expected != model.end()) << step << " " << first << ":" << second;
                if (found) {
                    ASSERT_EQ(*found, expected->second) << step;
                }
            }
        }
        ASSERT_EQ(index.Size(), model.size()) << step;
    }
    // Every key still held is found, in any case, and nothing else is.
    for (const auto& [key, value] : model) {
        std::string upper = key.second;
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        int* found = index.Find(key.first.c_str(), upper.c_str());
        ASSERT_NE(found, nullptr) << key.first << ":" << key.second;
        EXPECT_EQ(*found, value);
    }
    index.Clear();
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(index.Find("", "a"), nullptr);
}

TEST(NameIndex, KeysThatMustStayApart) {
    NameIndex<int> index;
    // Only ASCII letters fold; "@" and "`", "[" and "{" differ in the bit that folds letters;
    // bytes above 127 are left alone; a pair differs from the same letters split elsewhere and
    // from the single name.
    const std::pair<const char*, const char*> keys[] = {
        {"", "@x"},  {"", "`x"},    {"", "[x"},     {"", "{x"},   {"", "\xC9t\xC9"},
        {"", "\xE9t\xE9"}, {"ab", "c"}, {"a", "bc"}, {"", "abc"}, {"abc", ""},
    };
    int value = 0;
    for (const auto& [first, second] : keys) index(first, second) = ++value;
    value = 0;
    for (const auto& [first, second] : keys) {
        int* found = index.Find(first, second);
        ASSERT_NE(found, nullptr) << first << ":" << second;
        EXPECT_EQ(*found, ++value) << first << ":" << second;
    }
    EXPECT_EQ(index.Size(), std::size(keys));
    // A name longer than any key is not cut down to one.
    std::string longName(FoldedName::kMaxLength, 'n');
    index("", longName.c_str()) = 99;
    EXPECT_EQ(index.Find((longName + "n").c_str()), nullptr);
    EXPECT_EQ(*index.Find(longName.c_str()), 99);
}

TEST(NameIndex, ValuesStayWhereTheyAreWhileTheTableGrows) {
    NameIndex<int> index;
    int* first = &index("first");
    *first = 1;
    for (int i = 0; i < 1000; ++i) index(("n" + std::to_string(i)).c_str()) = i;
    EXPECT_EQ(index.Find("FIRST"), first);
    EXPECT_EQ(*first, 1);
}

}  // namespace
