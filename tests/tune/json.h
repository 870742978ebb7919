/*
 * Parses by recursive descent over one string. Parse creates a reader, Value picks a method by the
 * first character, and the array and object methods call Value again for what they contain. The
 * methods share just the read position, and each one that succeeds leaves it right behind the
 * bytes it took. A failure returns false straight up to Parse and may leave the output partly
 * filled, so check the result before reading the tree.
 */
#pragma once
// A small strict JSON reader for the tests: objects, arrays, strings with escapes, numbers,
// true, false, null. Anything else, or trailing bytes, is a parse failure.
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One node of the tree, owning its children by value. `kind` tells which of the other fields was
// filled; the rest keep their defaults.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // Sorted by name, so the order in the source text is lost.
    std::map<std::string, Json> members;

    // An absent key gives a shared Null node, so lookups such as j["a"]["b"] can be chained
    // without checks. The same happens on a node that is not an object, because its map is empty.
    // Use Has to tell an absent key from an explicit null.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

class JsonReader {
public:
    // False when `text` is not exactly one JSON value (surrounding white space allowed).
    static bool Parse(const std::string& text, Json* out) {
        JsonReader r(text);
        r.Space();
        if (!r.Value(out)) return false;
        r.Space();
        // Bytes left over mean failure: "1 2" stops at position 2 of 3.
        return r.pos_ == text.size();
    }

private:
    explicit JsonReader(const std::string& text) : s_(text) {}
    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
    }
    // Moves on only after a full match, so Value can try the next word from the same place. Text
    // shorter than the word compares unequal. A longer word such as "truex" matches here, and the
    // caller then fails on the "x".
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    bool Value(Json* out) {
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        if (c == '{') return ObjectValue(out);
        if (c == '[') return ArrayValue(out);
        if (c == '"') {
            out->kind = Json::String;
            return StringValue(&out->text);
        }
        // The comma operators set both fields and then return the last operand, true.
        if (Literal("true")) return out->kind = Json::Bool, out->boolean = true, true;
        if (Literal("false")) return out->kind = Json::Bool, out->boolean = false, true;
        if (Literal("null")) return out->kind = Json::Null, true;
        return NumberValue(out);
    }
    // Wants at least one digit before the point, after it and in the exponent: "1.5e3" gives 1500,
    // while "1.", ".5" and "1e" fail. Value also sends unknown characters here, and they fail for
    // lack of a digit.
    bool NumberValue(Json* out) {
        const size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        size_t digits = 0;
        while (pos_ < s_.size() && std::isdigit((unsigned char)s_[pos_])) ++pos_, ++digits;
        if (!digits) return false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            size_t fraction = 0;
            while (pos_ < s_.size() && std::isdigit((unsigned char)s_[pos_])) ++pos_, ++fraction;
            if (!fraction) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            size_t exponent = 0;
            while (pos_ < s_.size() && std::isdigit((unsigned char)s_[pos_])) ++pos_, ++exponent;
            if (!exponent) return false;
        }
        out->kind = Json::Number;
        out->number = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
        return true;
    }
    // Must be called with the position on the opening quote. Characters are appended, so `out` has
    // to be empty beforehand.
    bool StringValue(std::string* out) {
        ++pos_;  // opening quote
        while (pos_ < s_.size()) {
            const unsigned char c = (unsigned char)s_[pos_++];
            if (c == '"') return true;
            // Raw control characters are refused and must be written as escapes. The unsigned type
            // matters: as a negative char, a UTF-8 byte from 0x80 up would be refused too.
            if (c < 0x20) return false;
            if (c != '\\') {
                *out += (char)c;
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': *out += e; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) return false;
                    const std::string hex = s_.substr(pos_, 4);
                    // Checked by hand because strtoul alone would also take a sign or leading
                    // spaces.
                    for (char h : hex)
                        if (!std::isxdigit((unsigned char)h)) return false;
                    pos_ += 4;
                    const unsigned code = (unsigned)std::strtoul(hex.c_str(), nullptr, 16);
                    if (code < 0x80) {
                        *out += (char)code;
                    } else if (code < 0x800) {
                        *out += (char)(0xC0 | (code >> 6));
                        *out += (char)(0x80 | (code & 0x3F));
                    } else {
                        *out += (char)(0xE0 | (code >> 12));
                        *out += (char)(0x80 | ((code >> 6) & 0x3F));
                        *out += (char)(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool ArrayValue(Json* out) {
        out->kind = Json::Array;
        ++pos_;
        Space();
        // The empty array is handled before the loop, so a value is required after each comma and
        // "[1,]" fails.
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        for (;;) {
            Json item;
            Space();
            if (!Value(&item)) return false;
            out->items.push_back(std::move(item));
            Space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ']') return ++pos_, true;
            if (s_[pos_++] != ',') return false;
        }
    }
    bool ObjectValue(Json* out) {
        out->kind = Json::Object;
        ++pos_;
        Space();
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        for (;;) {
            Space();
            std::string key;
            // The order matters: StringValue skips one character unseen, so the quote must be
            // confirmed first.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !StringValue(&key)) return false;
            Space();
            if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
            Space();
            Json value;
            if (!Value(&value)) return false;
            // A repeated key replaces the earlier value.
            out->members[key] = std::move(value);
            Space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == '}') return ++pos_, true;
            if (s_[pos_++] != ',') return false;
        }
    }

    // A reference, so the text must outlive the reader. Parse ensures this by keeping the reader
    // local.
    const std::string& s_;
    size_t pos_ = 0;
};
