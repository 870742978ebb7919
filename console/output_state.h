#pragma once
// The console's output and display record, shared by the two halves of the output floor:
// printing (output.cpp) and the screen (display.cpp). Folder-private.
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/local.h"

namespace qz::console {

constexpr size_t kTextCapacity = 5119;

struct OutputState {
    char text[kTextCapacity + 1] = "";  // colour markers, newlines and one log mark
    size_t length = 0;
    // Where the log mark is, as a search of the text would find it; npos when not known, and
    // the next print searches. Kept through the edits whose effect on it is plain.
    size_t logMark = std::string::npos;
    DWORD currentColor = kDefaultTextColor;
    DWORD background = 0;
    DWORD animationTime = 0;
    DWORD transitionTick = 0;
    int scroll = 0;
    int shown = 0;
    int visible = 0;
    int urgentDisplay = 0;
    int invisibleOutput = 1;
    int echo = 1;
    int renderAfterPrint = 0;
    ZARCONSOLE_OUTPUT hook = nullptr;
    std::string urgent;        // lines still to show; the first one is on screen
    DWORD urgentTick = 0;
    char logPath[256] = "";    // empty: logging off
    HANDLE logFile = nullptr;  // INVALID_HANDLE_VALUE after a failed open
    bool writingLog = false;
    bool logWriteFailed = false;  // reported once per log
    bool inHook = false;          // a hook that prints reaches the buffer, not itself again
    std::thread::id hostThread = std::this_thread::get_id();  // the one that draws
    void* font = nullptr;
    int cellWidth = 0, lineHeight = 0;  // 0 while there is no usable font
    RECT area{};
    int promptChanged = 0;
    int showAllowed = 0;
    const zarVariable* urgentSwitch = nullptr;  // _c_urgents; variables are never destroyed
};

OutputState& Out();
// The log mark's position as kept through the edits, and as a search of the text finds it
// (npos: there is none); the two agree after every print.
size_t KeptLogMark();
size_t SearchedLogMark();
// Printing may come from any thread: one lock holds the buffer, the hook and the log
// together, so that each text reaches them whole; the display takes it too while it reads
// the text. Recursive: hooks, the log's own reports and render-after-print print again on
// the same thread.
std::recursive_mutex& OutputLock();

// ---- the display (display.cpp)
// Lays the text (or the urgent text) out again; nothing unless visible or showing urgent text.
void LayOut();
// The same for a client area of the given size.
void LayOutFor(int width, int height);
// Makes the cursor visible with a fresh blink period.
void RestartBlink();
// Frees the text geometry (the console stops being visible).
void FreeGeometry();
// What the layout made, for tests: each glyph or bar as its screen rectangle, colour and the
// texture coordinates of its top-left corner.
struct ScreenQuad {
    float left, top, right, bottom;
    DWORD color;
    float u, v;
};
std::vector<ScreenQuad> LaidOutText();
std::vector<ScreenQuad> LaidOutPrompt();
std::vector<ScreenQuad> LaidOutCursor();
std::vector<ScreenQuad> LastDrawnText();

}  // namespace qz::console
