// The console's input line: while the console is shown its window procedure stands in front
// of the kernel's and turns keys and characters into editing of one line, a history of
// earlier lines, completion of names, and the submission of lines; it also ends the
// "Press any Key." pause and routes keys to the binds in bind-test mode.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/local.h"
#include "console/output_state.h"

namespace qz::console {
namespace {

constexpr size_t kMaxLine = 126;
constexpr int kHistorySlots = 16;
constexpr size_t kHistoryLength = 254;

// Cursor counts characters from the start of line and belongs between 0 and its length. The
// history is a ring in which writePosition is the slot the next line goes to and browsePosition
// the one last recalled. HistoryCount is also the highest slot browsing may reach, so it stops at
// 15.
struct InputLine {
    char line[kMaxLine + 2] = "";
    int cursor = 0;
    char history[kHistorySlots][256] = {};
    int historyCount = 0, writePosition = 0, browsePosition = 0;
    HWND window = nullptr;
    WNDPROC previous = nullptr;
    int awaited = 0;       // the character that ends it, 0 for any
} in;

LRESULT ConsoleWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Code 96, the backquote, is left out, as are control codes and everything above 'z'. The
// characters that Backspace, Tab and Escape also produce are thus never inserted after EditingKey
// has handled the key.
bool Accepted(unsigned char c) { return c == ' ' || (c >= 33 && c <= 95) || (c >= 97 && c <= 122); }

size_t Length() { return std::strlen(in.line); }

void ClampCursor() { in.cursor = std::clamp(in.cursor, 0, int(Length())); }

// Clamping comes first, which lets the editing code step the cursor past either end or shorten the
// line without checks of its own.
void Changed() {
    ClampCursor();
    RedrawPrompt();
    RestartBlink();
}

// Calling this procedure as its own predecessor would recurse without end, so that case and a
// missing predecessor both answer 0.
LRESULT PassOn(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!in.previous || in.previous == ConsoleWndProc) return 0;
    return CallWindowProc(in.previous, window, msg, wParam, lParam);
}

// Only spaces are stripped, at both ends: "  ab " has first 2 and last 3, giving the two
// characters "ab". A blank line gives an empty string.
std::string Trimmed(const char* text) {
    std::string s = text;
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The line is copied and cleared and the history settled before the command runs, because a
// command may pause in WaitKey, whose message loop can enter this window procedure again.
void SubmitLine() {
    if (Out().echo) {
        const OutputState& o = Out();
        const bool atLineStart = o.length > 0 && o.text[o.length - 1] == '\n';
        zarConsole_Print(atLineStart ? "%s>%s\n" : "\n%s>%s\n", CurrentModule(), in.line);
    }
    const std::string copy = Trimmed(in.line);
    in.line[0] = 0;
    in.cursor = 0;
    RedrawPrompt();

    // The slot before writePosition holds the latest entry, so an immediate repeat isn't stored
    // twice. Adding kHistorySlots keeps the index from going negative: position 0 looks at slot
    // 15.
    const int before = (in.writePosition + kHistorySlots - 1) % kHistorySlots;
    if (copy != in.history[before]) {
        std::snprintf(in.history[in.writePosition], sizeof in.history[0], "%.*s", int(kHistoryLength), copy.c_str());
        // Until the count reaches 15, slots fill upward and the next one is still blank. The
        // sixteenth entry goes into slot 15, then writePosition wraps to 0 and that oldest entry
        // is erased, so one blank slot always separates newest from oldest.
        if (in.historyCount + 1 < kHistorySlots) {
            ++in.historyCount;
            in.writePosition = in.historyCount;
        } else {
            in.writePosition = (in.writePosition + 1) % kHistorySlots;
            in.history[in.writePosition][0] = 0;
        }
    }
    in.browsePosition = in.writePosition;
    zarConsole_ExecuteString(copy.c_str());
}

// Browsing runs in a circle over slots 0 to historyCount. With three entries it starts at blank
// slot 3; Up gives 2, 1, 0 and then 3 again, while Down from 3 wraps to 0, the oldest.
void Recall(int step) {
    in.browsePosition += step;
    if (in.browsePosition < 0) in.browsePosition = in.historyCount;
    if (in.browsePosition > in.historyCount) in.browsePosition = 0;
    const char* entry = in.history[in.browsePosition];
    // A history slot is larger than the edit line, so the copy is cut at kMaxLine and terminated
    // by hand.
    const size_t length = strnlen(entry, kMaxLine);
    std::memcpy(in.line, entry, length);
    in.line[length] = 0;
    in.cursor = int(Length());
    Changed();
}

// Works on the trimmed line and takes everything after the module and sign as one word. For "ab:
// +fo" the word starts at 5, and a command named "foobar" turns the line into "ab: +foobar " with
// the cursor at its end.
void Complete() {
    const std::string line = Trimmed(in.line);
    std::string module = CurrentModule();
    size_t wordStart = 0;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        // The typed module may be longer than any module name: it is cut, not copied over.
        module = line.substr(0, std::min<size_t>(colon, 31));
        wordStart = line.find_first_not_of(' ', colon + 1);
        if (wordStart == std::string::npos) wordStart = line.size();
    }
    // A leading sign is skipped for the lookup but stays in the line, since the result keeps
    // everything before wordStart.
    if (wordStart < line.size() && (line[wordStart] == '+' || line[wordStart] == '-')) ++wordStart;
    const std::string word = line.substr(wordStart);
    if (word.empty()) return;

    std::string completion;
    if (const ConsoleCommand* command = FindCommandByPrefix(module.c_str(), word.c_str())) {
        // A name no longer than the word adds nothing, so the line is left alone.
        if (std::strlen(command->name) <= word.size()) return;
        // Commands are tried before modules, and a module name is tried only for a word that opens
        // the line with neither colon nor sign.
        completion = std::string(command->name) + " ";
    } else if (colon == std::string::npos && wordStart == 0) {
        const char* found = FindModuleByPrefix(word.c_str());
        if (!found || std::strlen(found) <= word.size()) return;
        completion = std::string(found) + ":";
    } else {
        return;
    }
    const std::string result = line.substr(0, wordStart) + completion;
    if (result.size() > kMaxLine) return;  // the edit line holds no more
    std::memcpy(in.line, result.c_str(), result.size() + 1);
    in.cursor = int(result.size());
    Changed();
}

// Cases that break end in Changed, which clamps and redraws; those that return have either done so
// through Complete or Recall or changed nothing in the line.
void EditingKey(int key) {
    const int length = int(Length());
    switch (key) {
        case VK_BACK:
            // The move includes the terminator: in "abc" with cursor 2, two bytes go from index 2
            // to 1, leaving "ac" and cursor 1.
            if (length > 0 && in.cursor >= 1 && in.cursor <= length) {
                std::memmove(in.line + in.cursor - 1, in.line + in.cursor, size_t(length - in.cursor + 1));
                --in.cursor;
            }
            break;
        case VK_TAB: Complete(); return;
        case VK_ESCAPE:
            in.line[0] = 0;
            break;
        case VK_PRIOR:
            ++Out().scroll;
            LayOut();
            break;
        case VK_NEXT:
            Out().scroll = std::max(Out().scroll - 1, 0);
            LayOut();
            break;
        case VK_END: in.cursor = length; break;
        case VK_HOME: in.cursor = 0; break;
        case VK_LEFT: --in.cursor; break;
        case VK_RIGHT: ++in.cursor; break;
        case VK_UP: Recall(-1); return;
        case VK_DOWN: Recall(+1); return;
        case VK_DELETE:
            if (in.cursor >= 0 && in.cursor < length)
                std::memmove(in.line + in.cursor, in.line + in.cursor + 1, size_t(length - in.cursor));
            break;
        case VK_OEM_3:
            zarConsole_Hide();
            return;
        default: return;
    }
    Changed();
}

// A full line drops further characters but still takes Enter.
void Character(unsigned char c) {
    const size_t length = Length();
    if (length < kMaxLine && Accepted(c)) {
        // The byte count below is unsigned, so a cursor beyond the end would make it wrap to a
        // huge size.
        ClampCursor();
        std::memmove(in.line + in.cursor + 1, in.line + in.cursor, length - size_t(in.cursor) + 1);
        in.line[in.cursor++] = char(c);
        Changed();
    } else if (c == '`') {
        LayOut();
        RedrawPrompt();
    } else if (c == '\r') {
        SubmitLine();
    }
}

LRESULT ConsoleWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SIZE:
            LayOut();
            RedrawPrompt();
            return PassOn(window, msg, wParam, lParam);
        case WM_CLOSE:
            // During a pause, a close request only ends the pause and isn't passed on; outside one
            // it goes to the kernel's procedure.
            if (ConsoleKeyAccepted()) return PassOn(window, msg, wParam, lParam);
            SetConsoleKeyAccepted(1);
            return 1;
        case WM_KEYDOWN:
            // Keys are swallowed during a pause, yet the pause can still end, because
            // TranslateMessage posts WM_CHAR whatever is returned here. Keys that produce no
            // character, such as the arrows, leave it waiting.
            if (!ConsoleKeyAccepted()) return 1;
            if (BindTestMode())
                zarConsole_OnKeyDown(int(wParam));
            else
                EditingKey(int(wParam));
            return 1;
        case WM_KEYUP:
            if (BindTestMode()) zarConsole_OnKeyUp(int(wParam));
            return 1;
        case WM_CHAR:
            if (!ConsoleKeyAccepted()) {
                if (in.awaited == 0 || in.awaited == int(wParam)) SetConsoleKeyAccepted(1);
            } else {
                Character(static_cast<unsigned char>(wParam));
            }
            return 1;
        default:
            return PassOn(window, msg, wParam, lParam);
    }
}

// From here on PassOn and Detach depend on the procedure that SetWindowLong hands back.
void Attach(HWND window) {
    in.window = window;
    const LONG_PTR previous = SetWindowLong(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ConsoleWndProc));
    in.previous = reinterpret_cast<WNDPROC>(previous);
}

void Detach() {
    if (in.window && in.previous) SetWindowLong(in.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(in.previous));
    in.window = nullptr;
    in.previous = nullptr;
    // A pause cannot be ended by a procedure that is no longer in place.
    SetConsoleKeyAccepted(1);
}

// The pause of the paged "?" listing. It waits only while the console is shown (a listing
// run from a script, a bind or a timed event with the console hidden would wait for a key
// nobody can give) and ends when the console is hidden or the window goes.
void WaitKey(int awaited) {
    if (!Out().shown || !in.previous) return;
    in.awaited = awaited;
    SetConsoleKeyAccepted(0);
    MSG msg = {};
    while (!ConsoleKeyAccepted() && Out().shown && IsWindow(in.window)) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The main loop must see it too.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        } else {
            // With no message waiting a frame is drawn, so the picture stays alive during the
            // pause. A failed frame is reported and asks the program to quit.
            const LONG result = RenderFrame();
            if (result < 0) {
                ReportError(result);
                PostQuitMessage(0);
                break;
            }
        }
    }
    // Hiding the console, WM_QUIT or a failed frame can leave the loop with the flag still
    // cleared, which would keep later keys swallowed.
    SetConsoleKeyAccepted(1);
}

void WaitForAny() { WaitKey(0); }

// This hands out the live buffer, so its text changes with the next edit.
const char* EditedLine() { return in.line; }
int ClampedCursor() {
    ClampCursor();
    return in.cursor;
}

// The entries are matched by position, so their order must follow the fields of InputLineModule.
// The table is static and so outlives the pointer that hooks.cpp keeps.
const InputLineModule kModule = {Attach, Detach, WaitForAny, EditedLine, ClampedCursor};

}  // namespace

void InstallInputLine() { SetInputLineModule(&kModule); }


}  // namespace qz::console
