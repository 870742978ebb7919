// Console output: the formatter, the text buffer with colour markers and the log mark, the
// log file, urgent text, and the display state the drawing works from.
#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "console/local.h"
#include "console/output_state.h"
#include "qz/qzFileIO.h"
#include "qz/zar3DAPI.h"

namespace qz::console {

namespace {

constexpr size_t kMaxFormatted = 2047;
constexpr size_t kMaxConversion = 64;
constexpr char kLogMark = '\x9C';
constexpr size_t kLogThreshold = 3787;
constexpr size_t kLogChunk = 2453;
// Urgent lines waiting to be shown; beyond this the oldest are dropped, so that a print per
// frame cannot grow the queue without end (each line is shown for two seconds).
constexpr size_t kMaxUrgentLines = 32;

// The record lives in console/output_state.h; the display's half of the floor reads it too.
OutputState& out = Out();

bool IsConversionLetter(char c) { return c && std::strchr("CXcdiouxEGefgSnps", c); }

// The console's own printf: each conversion is handed to the standard formatter on its own,
// with the argument its letter calls for. Length modifiers are dropped: integer arguments
// are 32 bits. Returns false for a conversion without a letter.
bool Format(std::string& result, const char* format, va_list args) {
    result.clear();
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
            result.append(p, n);
            p += n;
            continue;
        }
        if (p[1] == '%') {
            result += '%';
            p += 2;
            continue;
        }
        // The conversion, from "%" to its letter, has at most kMaxConversion characters.
        size_t n = 1;
        while (p[n] && n < kMaxConversion - 1 && !IsConversionLetter(p[n])) ++n;
        if (!IsConversionLetter(p[n])) return false;
        char letter = p[n];
        std::string conversion;
        int stars[2];
        int starCount = 0;
        for (size_t i = 0; i < n; ++i) {
            char c = p[i];
            // Flags, width and precision only: lengths, positions and the like are dropped.
            if (!std::strchr("-+ #0123456789.*", c) && i > 0) continue;
            if (c == '*') {
                int v = va_arg(args, int);
                if (starCount < 2) stars[starCount++] = v;
                else continue;
            }
            conversion += c;
        }
        // The wide forms take the same narrow arguments here.
        conversion += letter == 'S' ? 's' : letter == 'C' ? 'c' : letter;
        char piece[kMaxFormatted + 1] = "";
        auto put = [&](auto value) {
            if (starCount == 2)
                std::snprintf(piece, sizeof piece, conversion.c_str(), stars[0], stars[1], value);
            else if (starCount == 1)
                std::snprintf(piece, sizeof piece, conversion.c_str(), stars[0], value);
            else
                std::snprintf(piece, sizeof piece, conversion.c_str(), value);
        };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        switch (letter) {
            case 'E': case 'G': case 'e': case 'f': case 'g':
                put(va_arg(args, double));
                break;
            case 's': case 'S': {
                const char* s = va_arg(args, const char*);
                put(s ? s : "(null)");
                break;
            }
            case 'p':
                put(va_arg(args, void*));
                break;
            case 'n':
                // Writing the count through a caller's pointer is not done.
                (void)va_arg(args, void*);
                break;
            default:
                put(va_arg(args, int));
                break;
        }
#pragma GCC diagnostic pop
        result += piece;
        p += n + 1;
        if (result.size() > kMaxFormatted) break;
    }
    if (result.size() > kMaxFormatted) result.resize(kMaxFormatted);
    return true;
}

// Colour bytes may take any value but 0, 8 and 10, the log mark's and "~" included, so
// the buffer is read marker by marker: a mark counts only when no marker starts between
// the read position and it. Every print asks, so whole runs of text are skipped at once.
size_t FindLogMark() {
    const char* text = out.text;
    size_t i = 0;
    while (i < out.length) {
        const void* mark = std::memchr(text + i, kLogMark, out.length - i);
        size_t end = mark ? static_cast<size_t>(static_cast<const char*>(mark) - text) : out.length;
        const void* marker = std::memchr(text + i, '~', end - i);
        if (!marker) return mark ? end : std::string::npos;
        i = static_cast<size_t>(static_cast<const char*>(marker) - text) + 5;
    }
    return std::string::npos;
}

// The log mark's position, searched for only when an edit left it unknown.
size_t LogMark() {
    if (out.logMark == std::string::npos) out.logMark = FindLogMark();
    assert(out.logMark == FindLogMark());
    return out.logMark;
}

// Whether a "~" sits in the four bytes before `at` (from `from` on): then `at` may lie inside
// a marker, and what a search from there finds differs from one from the start.
bool MarkerBefore(size_t from, size_t at) {
    size_t begin = at >= from + 4 ? at - 4 : from;
    return std::memchr(out.text + begin, '~', at - begin) != nullptr;
}

// Where a log chunk of `length` characters from `start` may end without cutting a marker.
size_t ChunkEnd(size_t start, size_t length) {
    size_t end = start + length;
    for (size_t i = start; i < end; ++i)
        if (out.text[i] == '~') {
            if (i + 5 > end) return i;
            i += 4;
        }
    return end;
}

// Writes text to the log without its colour markers.
LONG WriteLog(const char* text, size_t length) {
    if (!out.logPath[0] || out.writingLog) return 0;
    out.writingLog = true;
    std::string plain;
    plain.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '~') {
            i += 4;
            continue;
        }
        plain += text[i];
    }
    LONG result = 0;
    if (!out.logFile || out.logFile == INVALID_HANDLE_VALUE) {
        zarConsole_UrgentPrint("SaveLogFile: Invalid handle value.");
        result = E_FAIL;
    } else {
        DWORD written = 0;
        if (!plain.empty() && (!WriteFile(out.logFile, plain.data(), static_cast<DWORD>(plain.size()), &written, nullptr) ||
                               written != plain.size())) {
            result = E_FAIL;
            // Said once per log, where it is seen even when the console is not: a full
            // disk would otherwise end the log mid-line without a word.
            if (!out.logWriteFailed) {
                out.logWriteFailed = true;
                std::fprintf(stderr, "qzKernel: writing the console log %s failed; later text is not logged\n",
                             out.logPath);
                zarConsole_UrgentPrint("SaveLogFile: Write failed, the log is incomplete.");
            }
        }
    }
    out.writingLog = false;
    return result;
}

// Moves the mark behind `count` pending characters and writes them to the log. The mark
// moves first: a failing write prints, and that print must find the buffer consistent.
LONG LogPending(size_t mark, size_t count) {
    std::string pending(out.text + mark + 1, count);
    std::memmove(out.text + mark, out.text + mark + 1, count);
    out.text[mark + count] = kLogMark;
    // The text now before the mark could hide it (a marker it cuts) or hold a stray mark byte.
    bool plain = !std::memchr(out.text + mark, kLogMark, count) && !MarkerBefore(mark, mark + count);
    out.logMark = plain ? mark + count : std::string::npos;
    return WriteLog(pending.data(), pending.size());
}

// Writes what follows the mark and puts the mark at the end.
LONG FlushPending() {
    size_t mark = LogMark();
    if (mark == std::string::npos) return 0;
    return LogPending(mark, out.length - mark - 1);
}

// False when there was no room for the text.
bool Append(const std::string& added) {
    size_t oldLength = out.length;
    if (oldLength + added.size() > kTextCapacity) {
        // Drop whole lines from the front; with no line to cut at the new text is dropped.
        size_t from = oldLength + added.size() - kTextCapacity;
        const void* newline = from < oldLength ? std::memchr(out.text + from, '\n', oldLength - from) : nullptr;
        if (!newline) return false;
        size_t keep = static_cast<size_t>(static_cast<const char*>(newline) - out.text);
        // The kept text reads as it did unless the cut falls inside a marker.
        if (out.logMark != std::string::npos)
            out.logMark = out.logMark >= keep && !MarkerBefore(0, keep) ? out.logMark - keep : std::string::npos;
        std::memmove(out.text, out.text + keep, oldLength - keep);
        oldLength -= keep;
    }
    size_t at = oldLength;
    size_t lowest = at;
    for (char c : added) {
        if (c == '\b') {
            if (at > 0) --at;
            if (at < lowest) lowest = at;
        } else {
            out.text[at++] = c;
        }
    }
    out.length = at;
    out.text[out.length] = 0;
    // Appended text leaves the mark where it was, unless backspaces reached back over it.
    if (out.logMark != std::string::npos && lowest <= out.logMark) out.logMark = std::string::npos;

    size_t mark = LogMark();
    if (mark == std::string::npos) {
        if (out.length == 0) out.text[out.length++] = kLogMark;
        out.text[0] = kLogMark;
        out.text[out.length] = 0;
        mark = out.logMark = 0;
    }
    if (out.length - mark - 1 >= kLogThreshold) {
        // The mark moves behind the chunk whether or not the log took it, so a broken log
        // cannot make every later print retry the same text. A chunk ends before a marker
        // it would cut, so that the mark never sits inside one.
        LogPending(mark, ChunkEnd(mark + 1, kLogChunk) - mark - 1);
    }
    return true;
}

LONG PrintV(const char* format, va_list args, std::string* printed) {
    if (!IsConsoleInitialized()) return E_FAIL;
    if (!out.visible && !out.urgentDisplay && !out.invisibleOutput) return 0;
    if (!format) return E_FAIL;
    out.scroll = 0;
    std::string text;
    if (!Format(text, format, args)) return E_FAIL;
    if (out.hook && !out.inHook) {
        std::string copy = text;
        out.inHook = true;
        int passed = out.hook(copy.data());
        out.inHook = false;
        if (passed == 0) return 0;
    }
    if (Append(text) && printed) *printed = text;
    if (out.visible) LayOut();
    // Only the host's thread draws.
    if (out.renderAfterPrint && std::this_thread::get_id() == out.hostThread) RenderFrame();
    return 0;
}

// The four bytes of the last colour marker in the buffer; white when there is none.
std::string LastMarkerBytes() {
    std::string bytes = "\xFF\xFF\xFF\xFF";
    for (size_t i = 0; i < out.length; ++i)
        if (out.text[i] == '~') {
            if (i + 4 < out.length) bytes.assign(out.text + i + 1, 4);
            i += 4;
        }
    return bytes;
}

// A marker inside a format must not be read as a conversion.
std::string EscapePercent(const std::string& bytes) {
    std::string escaped;
    for (char c : bytes) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

void DestroyFont() {
    if (out.font) zar3DAPI_DestroyTexture(&out.font);
    out.font = nullptr;
}

}  // namespace

// ---- internal operations

OutputState& Out() {
    static OutputState state;
    return state;
}

size_t KeptLogMark() { return out.logMark; }
size_t SearchedLogMark() { return FindLogMark(); }

std::recursive_mutex& OutputLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;  // outlives static destructors
    return *lock;
}

void ResetOutput() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    out.hostThread = std::this_thread::get_id();
    out.length = 0;
    out.text[out.length++] = kLogMark;
    out.text[out.length] = 0;
    out.logMark = 0;
    out.visible = out.urgentDisplay = out.shown = 0;
    out.invisibleOutput = 1;
    out.scroll = 0;
    out.urgent.clear();
    out.logPath[0] = 0;
    out.logFile = nullptr;
}

void SetDefaultConsoleColors() {
    zarConsole_SetFontColor(kDefaultTextColor);
    zarConsole_SetBackgroundColor(0x80800000);
    zarConsole_SetAnimationTime(400);
}

LONG FlushLog() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    return FlushPending();
}

void ClearText() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    FlushPending();
    out.length = 0;
    out.text[out.length++] = kLogMark;
    out.text[out.length] = 0;
    out.logMark = 0;
    zarConsole_SetFontColor(kDefaultTextColor);
}

void CloseLog() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    if (out.logFile && out.logFile != INVALID_HANDLE_VALUE) CloseHandle(out.logFile);
    out.logFile = nullptr;
    out.logPath[0] = 0;
}

void FreeUrgentText() {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    out.urgent.clear();
    out.urgent.shrink_to_fit();
}

void RedrawPrompt() { out.promptChanged = 1; }
int TakePromptChanged() {
    int changed = out.promptChanged;
    out.promptChanged = 0;
    return changed;
}
const char* ConsoleText() { return out.text; }
const char* UrgentText() { return out.urgent.c_str(); }
int UrgentDisplay() { return out.urgentDisplay; }

void SetShowAllowed(int allowed) { out.showAllowed = allowed; }
void SetUrgentSwitch(const zarVariable* enabled) { out.urgentSwitch = enabled; }

ConsoleMetrics GetConsoleMetrics() {
    return {out.area.right - out.area.left, out.area.bottom - out.area.top, out.cellWidth, out.lineHeight};
}

void ReleaseFont() {
    DestroyFont();
    out.cellWidth = out.lineHeight = 0;
}

void StopDisplay() { out.visible = out.urgentDisplay = out.shown = 0; }

}  // namespace qz::console

using namespace qz::console;

// ---- exported

LONG zarConsole_Print(const char* format, ...) {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    va_list args;
    va_start(args, format);
    LONG result = PrintV(format, args, nullptr);
    va_end(args);
    return result;
}

LONG zarConsole_UrgentPrint(const char* format, ...) {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    const zarVariable* enabled = out.urgentSwitch;
    if (!enabled || enabled->GetInt() == 0 || !format) return 0;
    std::string body = format;
    bool newline = !body.empty() && body.back() == '\n';
    if (newline) body.pop_back();
    std::string wrapped = "~\x01\xFF\xFF\xFF" + body + "~" + EscapePercent(LastMarkerBytes()) + (newline ? "\n" : "");
    if (out.length == 0 || out.text[out.length - 1] != '\n') zarConsole_Print("\n");

    std::string printed;
    va_list args;
    va_start(args, format);
    PrintV(wrapped.c_str(), args, &printed);
    va_end(args);
    if (!out.visible && !printed.empty()) {
        if (out.urgent.empty())
            out.urgentTick = GetTickCount();
        else if (out.urgent.back() != '\n')
            out.urgent += '\n';  // each urgent print is a line of its own
        out.urgent += printed;
        out.urgentDisplay = 1;
        size_t lines = static_cast<size_t>(std::count(out.urgent.begin(), out.urgent.end(), '\n'));
        if (out.urgent.back() != '\n') ++lines;
        if (lines > kMaxUrgentLines) {
            // The oldest go, the one on screen first; the next takes its full two seconds.
            size_t cut = 0;
            for (size_t drop = lines - kMaxUrgentLines; drop > 0; --drop) cut = out.urgent.find('\n', cut) + 1;
            out.urgent.erase(0, cut);
            out.urgentTick = GetTickCount();
        }
    }
    LayOut();
    return 0;
}

LONG zarConsole_SetOutput(ZARCONSOLE_OUTPUT hook) {
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    out.hook = hook;
    return 0;
}

LONG zarConsole_EnableInvisibleOutput(int enable) {
    out.invisibleOutput = enable;
    return 0;
}

LONG zarConsole_CallRenderAfterPrint(int enable) {
    out.renderAfterPrint = enable;
    return 0;
}

LONG zarConsole_Echo(int enable) {
    out.echo = enable;
    return 0;
}

LONG zarConsole_EnableLog(const char* path) {
    if (!IsConsoleInitialized()) return E_FAIL;
    std::lock_guard<std::recursive_mutex> guard(OutputLock());
    if (out.logFile && out.logFile != INVALID_HANDLE_VALUE) {
        FlushPending();
        CloseHandle(out.logFile);
    }
    out.logFile = nullptr;
    if (!path || !*path) {
        out.logPath[0] = 0;
        return 0;
    }
    std::snprintf(out.logPath, sizeof out.logPath, "%s", path);
    out.logWriteFailed = false;
    // The log is written inside the data folder only; a name leading out of it fails to open.
    char full[780];
    out.logFile = zarFileIO_GetWritePath(path, full, sizeof full) < 0
                      ? INVALID_HANDLE_VALUE
                      : CreateFile(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!out.logFile || out.logFile == INVALID_HANDLE_VALUE) {
        out.logFile = INVALID_HANDLE_VALUE;
        zarConsole_UrgentPrint("Console EnableLog: Invalid Handle Value");
        return E_FAIL;
    }
    return 0;
}

LONG zarConsole_SetFontColor(ULONG argb) {
    out.currentColor = argb;
    char marker[5];
    for (int i = 0; i < 4; ++i) {
        char b = static_cast<char>((argb >> (8 * i)) & 0xFF);
        marker[i] = b == 0 ? 1 : b == 8 ? 9 : b == 10 ? 11 : b;
    }
    marker[4] = 0;
    return zarConsole_Print("~%s", marker);
}

LONG zarConsole_SetAnimationTime(ULONG milliseconds) {
    if (!IsConsoleInitialized()) return E_FAIL;
    out.animationTime = milliseconds;
    return 0;
}

LONG zarConsole_IsShow(int& shown) {
    shown = 0;
    if (!IsConsoleInitialized()) return E_FAIL;
    shown = out.visible;
    return 0;
}

int zarConsole_IsVisible() { return out.visible; }


