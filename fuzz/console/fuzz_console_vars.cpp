// The variables file's promise: any value set on any variable, saved and read back at the
// next start, comes back as it was, or was refused when it was set; reading the file back
// never creates, changes or runs anything else.
//
// Input: one byte of type (1-12), the name up to the first zero byte, then the value.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/local.h"

using namespace qz::console;

namespace {

// Variables are never destroyed: past this many, inputs change the values of existing ones.
constexpr int kMaxVariables = 300;

bool Start() {
    char pattern[] = "/tmp/qz_fuzz_vars_XXXXXX";
    setenv("QZ_DATA_DIR", mkdtemp(pattern), 1);
    InitCommandRegistry();
    zarConsole_Initialize();
    zarConsole_EnableInvisibleOutput(0);  // nothing is printed: the buffer stays small
    return true;
}

std::string Text(const zarVariable* v) {
    char text[256];
    v->PrintValue(text);
    return text;
}

std::vector<std::string> Snapshot() {
    std::vector<std::string> texts;
    for (int i = 0; i < VarCount(); ++i) texts.push_back(Text(VarAt(i)));
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    (void)started;
    if (size < 2) return 0;
    const auto type = static_cast<PARAM_TYPE>(1 + data[0] % 12);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t nameLength = strnlen(text, size - 1);
    const std::string name(text, nameLength);
    const std::string value = nameLength + 1 < size - 1 ? std::string(text + nameLength + 1, size - 2 - nameLength) : "";
    if (value.find('\0') != std::string::npos) return 0;  // C strings end there

    zarVariable* v = VarCount() < kMaxVariables ? zarConsole_GetVar(name.c_str(), type, nullptr, nullptr)
                                                : VarAt(static_cast<int>(std::hash<std::string>()(name) % VarCount()));
    if (!v) return 0;  // a name the file could not hold is refused
    const std::string before = Text(v);
    const int accepted = v->SetText(value.c_str());
    if (!accepted && Text(v) != before) std::abort();  // a refusal changes nothing

    const std::vector<std::string> saved = Snapshot();
    if (SaveVars(nullptr, nullptr) != 1) std::abort();
    v->SetText("0");  // the reload must bring the value back
    zarConsole_ExecuteFile(VariablesFilePath(nullptr).c_str());
    zarConsole_ExecuteString(":");
    if (Snapshot() != saved) std::abort();
    return 0;
}
