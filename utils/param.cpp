#include "utils/internal.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using qz::utils::NextToken;

namespace {

constexpr const char* kSeparators = ", \t";

struct TypeInfo {
    const char* name;
    int size;
};
constexpr TypeInfo kTypes[13] = {
    {nullptr, 0},   {"STRING", 256}, {"INT", 4},    {"FLOAT", 4},  {"COLOR", 4},
    {"FLOAT2", 8},  {"FLOAT3", 12},  {"FLOAT4", 16}, {"FLOAT5", 20}, {"INT2", 8},
    {"INT3", 12},   {"INT4", 16},    {"INT5", 20},
};

// The standard decimal conversion, kept inside 32 bits.
LONG ToInt(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// The decimal form only: white space, sign, digits with an optional point, an optional
// exponent. strtod alone would also take hexadecimal, "inf" and "nan".
float ToFloat(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    size_t digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (*p == '.')
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (std::isdigit(static_cast<unsigned char>(*e))) {
            p = e;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
    }
    std::string number(start, p);
    return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

int MultiCount(PARAM_TYPE type) {
    if (type >= PARAM_FLOAT2 && type <= PARAM_FLOAT5) return type - PARAM_FLOAT2 + 2;
    if (type >= PARAM_INT2 && type <= PARAM_INT5) return type - PARAM_INT2 + 2;
    return 0;
}

DWORD ParseColor(const char* text) {
    int fields[4];
    int count = 0;
    char token[256];
    const char* cursor = nullptr;
    for (char* t = NextToken(text, kSeparators, &cursor, token); t && count < 4;
         t = NextToken(nullptr, kSeparators, &cursor, token)) {
        LONG v = ToInt(t);
        fields[count++] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    DWORD a = 255, r = 255, g = 255, b = 255;
    if (count == 4) {
        a = fields[0];
        r = fields[1];
        g = fields[2];
        b = fields[3];
    } else {
        if (count > 0) r = fields[0];
        if (count > 1) g = fields[1];
        if (count > 2) b = fields[2];
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Mantissa bits of the roots of [0.5, 2), indexed by the lowest exponent bit and the nine
// highest mantissa bits; built once at load.
struct SqrtTable {
    uint32_t entry[1024];
    SqrtTable() {
        for (uint32_t i = 0; i < 1024; ++i) {
            uint32_t bits = (0x3F800000u & ~(0x3FFu << 14)) | (i << 14);
            float f;
            std::memcpy(&f, &bits, 4);
            float root = std::sqrt(f);
            uint32_t rootBits;
            std::memcpy(&rootBits, &root, 4);
            entry[i] = root == 1.0f ? 0 : (rootBits & 0x7FE000u);
        }
    }
};
const SqrtTable sqrtTable;

}  // namespace

namespace qz::utils {

int ParamTypeSize(int type) { return type >= 1 && type <= 12 ? kTypes[type].size : 0; }
const char* ParamTypeName(int type) { return type >= 1 && type <= 12 ? kTypes[type].name : nullptr; }

}  // namespace qz::utils

using namespace qz::utils;

zarParam::zarParam(const char* name, PARAM_TYPE type, void* storage) : type_(type), storage_(storage) {
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

int zarParam::Set(const char* text) {
    if (!storage_) return 1;
    if (!text) text = "";
    switch (type_) {
        case PARAM_STRING:
            std::snprintf(static_cast<char*>(storage_), 256, "%s", text);
            break;
        case PARAM_INT:
            *static_cast<LONG*>(storage_) = ToInt(text);
            break;
        case PARAM_FLOAT:
            *static_cast<float*>(storage_) = ToFloat(text);
            break;
        case PARAM_COLOR:
            *static_cast<DWORD*>(storage_) = ParseColor(text);
            break;
        default: {
            int n = MultiCount(type_);
            if (n == 0) break;
            bool isFloat = type_ <= PARAM_FLOAT5;
            if (*text == '"') ++text;
            std::memset(storage_, 0, static_cast<size_t>(n) * 4);
            char token[256];
            const char* cursor = nullptr;
            int k = 0;
            for (char* t = NextToken(text, kSeparators, &cursor, token); t && k < n;
                 t = NextToken(nullptr, kSeparators, &cursor, token), ++k) {
                if (isFloat)
                    static_cast<float*>(storage_)[k] = ToFloat(t);
                else
                    static_cast<LONG*>(storage_)[k] = ToInt(t);
            }
            break;
        }
    }
    return 1;
}

void zarParam::Print(char* buffer) const {
    constexpr size_t kSize = 256;
    buffer[0] = 0;
    if (!storage_) return;
    switch (type_) {
        case PARAM_STRING:
            std::snprintf(buffer, kSize, "%s", static_cast<const char*>(storage_));
            break;
        case PARAM_INT:
            std::snprintf(buffer, kSize, "%d", *static_cast<const LONG*>(storage_));
            break;
        case PARAM_FLOAT:
            std::snprintf(buffer, kSize, "%.5f", *static_cast<const float*>(storage_));
            break;
        case PARAM_COLOR: {
            DWORD c = *static_cast<const DWORD*>(storage_);
            std::snprintf(buffer, kSize, "%d %d %d %d", (int)(c >> 24), (int)((c >> 16) & 255),
                          (int)((c >> 8) & 255), (int)(c & 255));
            break;
        }
        default: {
            int n = MultiCount(type_);
            bool isFloat = type_ <= PARAM_FLOAT5;
            size_t used = 0;
            for (int k = 0; k < n && used < kSize; ++k) {
                int w = isFloat ? std::snprintf(buffer + used, kSize - used, "%.2f ",
                                                static_cast<const float*>(storage_)[k])
                                : std::snprintf(buffer + used, kSize - used, "%d ",
                                                static_cast<const LONG*>(storage_)[k]);
                if (w < 0) break;
                used += static_cast<size_t>(w);
            }
            if (used >= kSize) used = kSize - 1;
            if (used > 0 && buffer[used - 1] == ' ') buffer[used - 1] = 0;
            break;
        }
    }
}

namespace qz::utils {

char* NextToken(const char* text, const char* separators, const char** cursor, char* token) {
    if (text) *cursor = text;
    const char* p = *cursor;
    if (!p) return nullptr;
    while (*p && std::strchr(separators, *p)) ++p;
    if (!*p) {
        *cursor = nullptr;
        return nullptr;
    }
    const char* end = p + std::strcspn(p, separators);
    size_t length = static_cast<size_t>(end - p);
    if (*end) {
        if (length > 254) length = 254;
        *cursor = end;
    } else {
        if (length > 255) length = 255;
        *cursor = nullptr;
    }
    std::memcpy(token, p, length);
    token[length] = 0;
    return token;
}

char* FormatThousands(char* out, LONG value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    // The sign is not a digit: group only what follows it.
    const char* d = digits;
    char* o = out;
    if (*d == '-') *o++ = *d++;
    int length = static_cast<int>(std::strlen(d));
    for (int i = 0; i < length; ++i) {
        if (i >= 1 && (i - length % 3) % 3 == 0) *o++ = ',';
        *o++ = d[i];
    }
    *o = 0;
    return out;
}

float FastSqrt(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    uint32_t r = ((((b & 0x7F800000u) + 0x3F800000u) >> 1) & 0x7F800000u) |
                 sqrtTable.entry[(b >> 14) & 0x3FF];
    float result;
    std::memcpy(&result, &r, 4);
    return result;
}

float VectorLength(const float* v) { return FastSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace qz::utils
