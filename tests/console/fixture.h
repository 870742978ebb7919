/*
 * Records handler calls and printed text so that tests can run console lines and compare the
 * results. Both records are function-local statics that outlive a test, so SetUp empties them
 * last, after startup has printed what it will. QZ_DATA_DIR is set before PrepareData and the
 * registry run, so files written there are in place when the registry starts.
 */
#pragma once
// A console in a scratch data folder, with every printed text captured.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/local.h"

namespace fs = std::filesystem;

// What a test handler saw.
struct Call {
    ULONG id;
    int argc;
    std::vector<std::string> args;
    // Tells a null argv from an empty one, since args is empty for both.
    bool nullArgs;
    std::string module;
};

inline std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}

inline LONG RecordingHandler(ULONG id, int argc, char** argv) {
    Call c{id, argc, {}, argv == nullptr, qz::console::CurrentModule()};
    if (argv)
        for (int i = 0; i < argc; ++i) c.args.push_back(argv[i]);
    Calls().push_back(c);
    return static_cast<LONG>(id);
}

inline std::string& Captured() {
    static std::string text;
    return text;
}

inline int CaptureHook(char* text) {
    Captured() += text;
    return 1;
}

// Printed text without colour markers.
inline std::string Plain(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // A marker takes five characters: four are skipped here and the fifth by the loop's own
        // step, so "~abcdX" gives "X".
        if (text[i] == '~') {
            i += 4;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConsoleTest : public ::testing::Test {
protected:
    // Files the data folder holds before the registry starts (the variables files load then).
    virtual void PrepareData() {}
    // SetUp reads this, so a derived fixture must clear it before calling ConsoleTest::SetUp.
    bool startConsole = true;

    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/qz_console_XXXXXX";
        data = mkdtemp(pattern);
        setenv("QZ_DATA_DIR", data.c_str(), 1);
        PrepareData();
        qz::console::InitCommandRegistry();
        if (startConsole) {
            ASSERT_EQ(zarConsole_Initialize(), 0);
        }
        zarConsole_SetOutput(CaptureHook);
        Captured().clear();
        Calls().clear();
    }
    void TearDown() override {
        zarConsole_SetOutput(nullptr);
        std::error_code ignored;
        fs::remove_all(data, ignored);
    }
    std::string Output() { return Plain(Captured()); }
    std::string TakeOutput() {
        std::string text = Output();
        Captured().clear();
        return text;
    }

    fs::path data;
};
