/*
 * Checks the typed text parameters, the token scanner and the number helpers of the utils library
 * by comparing their results with fixed tables. A parameter is bound to the caller's storage, so
 * Set writes there and both Print and the raw bytes show the outcome. The scanner keeps its
 * position in a cursor the caller owns, so its calls build on one another and their order within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "utils/internal.h"

using namespace qz::utils;

namespace {

struct TypeCase {
    PARAM_TYPE type;
    const char* text;
    const char* printed;
};

// Every type's parse and print; storage large enough for any of them.
TEST(ParamTest, ParseAndPrintEveryType) {
    // Missing or unreadable numbers become 0, except in a colour, where a missing channel becomes
    // 255. Surplus numbers are ignored, and integers saturate instead of wrapping. 0.125 prints as
    // 0.12 because it is an exact tie, rounded to the even digit.
    const TypeCase cases[] = {
        {PARAM_STRING, "two  words \"q\"", "two  words \"q\""},
        {PARAM_INT, "12abc", "12"},
        {PARAM_INT, "abc", "0"},
        {PARAM_INT, "  -7", "-7"},
        {PARAM_INT, "99999999999", "2147483647"},
        {PARAM_FLOAT, "2.5", "2.50000"},
        {PARAM_FLOAT, "x", "0.00000"},
        {PARAM_FLOAT, " -.5e1x", "-5.00000"},
        {PARAM_FLOAT, "1e", "1.00000"},
        {PARAM_FLOAT, "0x10", "0.00000"},  // decimal only: no hexadecimal, infinity or NaN
        {PARAM_FLOAT, "inf", "0.00000"},
        {PARAM_FLOAT, "nan", "0.00000"},
        {PARAM_COLOR, "", "255 255 255 255"},
        {PARAM_COLOR, "128", "255 128 255 255"},
        {PARAM_COLOR, "255 0", "255 255 0 255"},
        {PARAM_COLOR, "255,0,0,128", "255 0 0 128"},
        {PARAM_COLOR, "300 -5 0", "255 255 0 0"},
        {PARAM_COLOR, "1 2 3 4 5", "1 2 3 4"},
        {PARAM_FLOAT2, "\"1.5, -2", "1.50 -2.00"},
        {PARAM_FLOAT3, "1, 2\t3", "1.00 2.00 3.00"},
        {PARAM_FLOAT3, "1", "1.00 0.00 0.00"},
        {PARAM_FLOAT4, "1 2 3 4 5", "1.00 2.00 3.00 4.00"},
        {PARAM_FLOAT5, ",,0.125,,", "0.12 0.00 0.00 0.00 0.00"},
        {PARAM_INT2, "3 x", "3 0"},
        {PARAM_INT3, "1,2,3", "1 2 3"},
        {PARAM_INT4, "-1 -2", "-1 -2 0 0"},
        {PARAM_INT5, "\"5 4 3 2 1\"", "5 4 3 2 1"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(ParamTypeName(c.type)) + " \"" + c.text + "\"");
        alignas(8) char storage[256];
        // The fill shows up any component that Set leaves unwritten, and marks the byte just past
        // the value for the check below.
        std::memset(storage, 0x5A, sizeof storage);
        zarParam p("name", c.type, storage);
        EXPECT_EQ(p.Set(c.text), 1);
        char printed[256];
        p.Print(printed);
        EXPECT_STREQ(printed, c.printed);
        // Nothing beyond the type's size is touched.
        if (ParamTypeSize(c.type) < 256) {
            EXPECT_EQ(storage[ParamTypeSize(c.type)], 0x5A);
        }
    }
}

TEST(ParamTest, ColourValues) {
    DWORD colour = 0;
    zarParam p("c", PARAM_COLOR, &colour);
    // Up to three numbers are red, green and blue with alpha 255; four put alpha first. So "128"
    // gives 0xFF80FFFF, but in "255,0,0,128" the 255 is alpha and 128 is blue. 300 and -5 are
    // clamped to 255 and 0.
    const std::pair<const char*, DWORD> cases[] = {
        {"", 0xFFFFFFFF}, {"128", 0xFF80FFFF}, {"255 0", 0xFFFF00FF}, {"255 0 0", 0xFFFF0000},
        {"255,0,0,128", 0xFF000080}, {"300 -5 0", 0xFFFF0000},
    };
    for (const auto& [text, expected] : cases) {
        p.Set(text);
        EXPECT_EQ(colour, expected) << text;
    }
}

TEST(ParamTest, LongStringsAndNamesAreCut) {
    char storage[256];
    // The temporary string dies with this statement, so the name read below has to be the
    // parameter's own copy, cut to 63 characters.
    zarParam p(std::string(80, 'n').c_str(), PARAM_STRING, storage);
    EXPECT_EQ(std::strlen(p.Name()), 63u);
    p.Set(std::string(300, 's').c_str());
    EXPECT_EQ(std::strlen(storage), 255u);
    EXPECT_EQ(ParamTypeName(0), nullptr);
    EXPECT_EQ(ParamTypeName(13), nullptr);
    EXPECT_EQ(ParamTypeSize(PARAM_FLOAT5), 20);
}

TEST(ParamTest, NextToken) {
    char token[256];
    const char* cursor = nullptr;
    // A run of separators counts as one, so no empty token appears between "a" and "b".
    EXPECT_STREQ(NextToken("a,,b", ",", &cursor, token), "a");
    EXPECT_STREQ(NextToken(nullptr, ",", &cursor, token), "b");
    EXPECT_EQ(NextToken(nullptr, ",", &cursor, token), nullptr);
    EXPECT_EQ(NextToken(nullptr, ",", &cursor, token), nullptr);
    EXPECT_STREQ(NextToken("x", ",", &cursor, token), "x");
    // Reaching the end of the text leaves the cursor null.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(NextToken(",,,", ",", &cursor, token), nullptr);

    // Nested scans keep their own cursors.
    const char* outer = nullptr;
    const char* inner = nullptr;
    char a[256], b[256];
    std::string seen;
    // The inner scan reads from a, so it needs its own buffer b: "p q" yields p and q before the
    // outer scan overwrites a with "r".
    for (char* t = NextToken("p q;r", ";", &outer, a); t; t = NextToken(nullptr, ";", &outer, a))
        for (char* u = NextToken(t, " ", &inner, b); u; u = NextToken(nullptr, " ", &inner, b)) seen += u;
    EXPECT_EQ(seen, "pqr");

    // A long token followed by a separator keeps 254 characters, a last one 255.
    std::string longText = std::string(300, 'a') + "\n" + std::string(300, 'b');
    EXPECT_EQ(std::strlen(NextToken(longText.c_str(), "\n", &cursor, token)), 254u);
    // The 46 characters cut from the first token are dropped, otherwise they would come back here
    // as a token of their own.
    EXPECT_EQ(std::strlen(NextToken(nullptr, "\n", &cursor, token)), 255u);
}

TEST(ParamTest, FormatThousands) {
    // INT32_MIN matters because its magnitude does not fit in a signed 32-bit value.
    const std::pair<LONG, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123, "123"}, {1234567, "1,234,567"},
        {-123, "-123"}, {-1234, "-1,234"}, {INT32_MIN, "-2,147,483,648"},
    };
    char out[32];
    for (const auto& [value, expected] : cases) EXPECT_STREQ(FormatThousands(out, value), expected) << value;
}

TEST(ParamTest, FastSqrt) {
    // These pin the approximation itself, so an exact square root would fail here: the root of
    // 1000000 comes out as 999.5, not 1000.
    EXPECT_EQ(FastSqrt(2.0f), 1.4140625f);
    EXPECT_EQ(FastSqrt(10.0f), 3.162109375f);
    EXPECT_EQ(FastSqrt(1000000.0f), 999.5f);
    for (float exact : {1.0f, 4.0f, 16.0f, 0.25f, 9.0f, 100.0f}) EXPECT_EQ(FastSqrt(exact), std::sqrt(exact)) << exact;
    // Zero gives a tiny positive result, not 0.
    float zero = FastSqrt(0.0f);
    EXPECT_GT(zero, 0.0f);
    EXPECT_LT(zero, 1e-19f);
    EXPECT_GT(zero, 1e-20f);
    // The tolerance is relative, 0.2% of the true root, as the roots range from about 0.03 to
    // nearly 1000.
    for (float x = 0.001f; x < 1e6f; x *= 1.37f) EXPECT_NEAR(FastSqrt(x), std::sqrt(x), std::sqrt(x) * 2e-3f) << x;
    const float v[3] = {3.0f, 4.0f, 12.0f};
    EXPECT_EQ(VectorLength(v), 13.0f);
}

}  // namespace
