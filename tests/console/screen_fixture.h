#pragma once
// The whole kernel, headless, started with the console allowed on screen; keys and
// characters reach the console the way the window's messages bring them.
#include <fstream>
#include <string>

#include "../kernel/fixture.h"
#include "console/internal.h"
#include "console/output_state.h"

using qz::console::ConsoleText;
using qz::console::UrgentDisplay;
using qz::console::UrgentText;

class ScreenTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Without its start-up script the console would begin with an urgent line.
        std::ofstream(dataDir + "/console.cfg").put('\n');
        Start(nullptr, ZARKERNEL_CONSOLE);
        zarConsole_Echo(0);
    }
    static HWND Window() { return zarKernel_GetWindow(); }
    static void Key(int vk) { SendMessage(Window(), WM_KEYDOWN, WPARAM(vk), 0); }
    static void KeyUp(int vk) { SendMessage(Window(), WM_KEYUP, WPARAM(vk), 0); }
    static void Type(const std::string& text) {
        for (char c : text) SendMessage(Window(), WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
    }
    static std::string Line() { return qz::console::EditLine(); }
    // The text buffer without colour markers and the log mark.
    static std::string Text() {
        std::string plain;
        const char* t = ConsoleText();
        for (size_t i = 0; t[i]; ++i) {
            if (t[i] == '~') {
                i += 4;
                continue;
            }
            if (t[i] != '\x9C') plain += t[i];
        }
        return plain;
    }
    static void Clear() {
        zarConsole_ExecuteString("Clear");
    }
};
