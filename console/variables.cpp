// Console variables, the "cvars" commands and the variables file.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "console/local.h"
#include "console/name_index.h"
#include "qz/qzFileIO.h"
#include "utils/internal.h"

using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;
using qz::utils::ParamTypeName;
using qz::utils::ParamTypeSize;
using qz::utils::NextToken;

namespace qz::console {

namespace {

constexpr const char* kParamFile = "zarUtils\\zarParam";

enum : ULONG { kIdSet = 3001, kIdReg = 3002, kIdPrintVars = 3003, kIdSaveVars = 3004, kIdSubset = 3005 };

struct Variables {
    zarVariable* head = nullptr;  // creation order; variables are never destroyed
    zarVariable* tail = nullptr;
    int count = 0;
    char subset[64] = "";
} vars;

// Lookups by name and by position, so that a file of many "reg" lines loads in linear time.
// Like the variables they lead to, they are never destroyed: owners may look a variable up
// while other static objects are torn down at exit.
struct VariableIndex {
    NameIndex<zarVariable*> byName;
    std::vector<zarVariable*> byPosition;
};
VariableIndex& Index() {
    static VariableIndex* index = new VariableIndex;
    return *index;
}

std::string Lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The variables file is read back by the script reader and the executor, which know no
// escapes: a double quote ends the value early, a line break splits it, "//" and "/*" start
// comments even inside quotes, and the reader keeps 254 characters of a line. A name or value
// that could not come back exactly is refused when it is given, never saved wrong.
constexpr size_t kMaxFileLine = 254;

const char* Unsavable(const char* text) {
    if (std::strpbrk(text, "\"\r\n")) return "a double quote or a line break";
    if (std::strstr(text, "//") || std::strstr(text, "/*")) return "a comment mark (// or /*)";
    return nullptr;
}

// A name that a space or ";" would split is written in quotes.
bool QuotedInFile(const std::string& name) { return name.find_first_of(" ;") != std::string::npos; }

size_t FileLineLength(const char* name, PARAM_TYPE type, const char* valueText) {
    std::string n = name;
    return 4 + n.size() + (QuotedInFile(n) ? 2 : 0) + 1 + std::strlen(ParamTypeName(type)) + 2 +
           std::strlen(valueText) + 1;
}

// Whether `text`, as the variable would hold it, reads back from the file as it is. Prints
// why not.
bool KeepsInFile(const zarVariable& v, const char* text) {
    alignas(8) unsigned char scratch[256] = {};
    zarParam parsed(v.GetName(), v.GetType(), scratch);
    parsed.Set(text ? text : "");
    char printed[256];
    parsed.Print(printed);
    if (const char* why = Unsavable(printed)) {
        zarConsole_Print("\nValue refused for %s: the variables file cannot hold %s", v.GetName(), why);
        return false;
    }
    if (FileLineLength(v.GetName(), v.GetType(), printed) > kMaxFileLine) {
        zarConsole_Print("\nValue refused for %s: its line in the variables file would pass %d characters",
                         v.GetName(), static_cast<int>(kMaxFileLine));
        return false;
    }
    return true;
}

void PrintVars(const char* filterArgument) {
    zarConsole_Print("\nVariables:");
    if (vars.subset[0]) zarConsole_Print("\nSUBSET ACTIVATED: '%s'", vars.subset);
    std::string filter = Lower(filterArgument);
    int shown = 0, position = 0;
    char value[256];
    for (zarVariable* v = vars.head; v; v = v->next) {
        ++position;
        std::string name = Lower(v->GetName());
        if (!FilterMatch(name.c_str(), filter.c_str()) || !FilterMatch(name.c_str(), vars.subset)) continue;
        v->PrintValue(value);
        zarConsole_Print("\n%3d: %s = %s", position, v->GetName(), value);
        ++shown;
    }
    zarConsole_Print("\n%d/%d variabled total", shown, vars.count);
}

LONG SetCommand(int argc, char** argv) {
    const char* which = argv[0];
    zarVariable* v = std::isdigit(static_cast<unsigned char>(which[0])) ? VarAt(std::atoi(which) - 1) : FindVar(which);
    if (!v) {
        zarConsole_Print("\nVariable not found: '%s'\n", which);
        return 0;
    }
    if (argc > 1) v->SetText(argv[1]);
    if (vars.subset[0]) {
        PrintVars(nullptr);
    } else {
        char value[256];
        v->PrintValue(value);
        zarConsole_Print("\n%s = %s", v->GetName(), value);
    }
    return 0;
}

LONG RegCommand(int argc, char** argv) {
    int type = 0;
    for (int t = 1; t <= 12 && !type; ++t)
        if (strcasecmp(argv[1], ParamTypeName(t)) == 0) type = t;
    if (!type) {
        zarConsole_Print("\nUnknown type: '%s'", argv[1]);
        return 0;
    }
    const char* value = argc > 2 ? argv[2] : nullptr;
    zarVariable* v = zarConsole_GetVar(argv[0], static_cast<PARAM_TYPE>(type), value, nullptr);
    if (!v) {
        zarConsole_Print("\nFailed to create variable: '%s'", argv[0]);
        return 0;
    }
    if (value) v->SetText(value);
    return 0;
}

LONG VariablesHandler(ULONG id, int argc, char** argv) {
    switch (id) {
        case kIdSet:
            return SetCommand(argc, argv);
        case kIdReg:
            return RegCommand(argc, argv);
        case kIdPrintVars:
            PrintVars(argc > 0 ? argv[0] : nullptr);
            return 0;
        case kIdSaveVars: {
            std::string filter = argc > 1 ? argv[1] : "";
            int ok = SaveVars(argc > 0 ? argv[0] : nullptr, argc > 1 ? filter.data() : nullptr);
            zarConsole_Print(ok ? "Variables saved ok!\n" : "Variables saving failed!\n");
            return 0;
        }
        case kIdSubset:
            if (argc > 0) {
                std::snprintf(vars.subset, sizeof vars.subset, "%s", argv[0]);
                PrintVars(nullptr);
            } else {
                vars.subset[0] = 0;
                zarConsole_Print("\nSubset deactivated");
                zarConsole_Print("\nUse @ to filter any entrance");
            }
            return 0;
        default:
            return 0;
    }
}

// Writes bytes to path so that a failure at any point leaves the old file as it was: the
// new content goes to a file beside it, which then replaces it in one step.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".new";
    HANDLE file = CreateFile(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileEx(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFile(temporary.c_str());
    return ok;
}

}  // namespace

}  // namespace qz::console

using namespace qz::console;

// ---- zarVariable

zarVariable::zarVariable(const char* name, PARAM_TYPE type)
    : size(ParamTypeSize(type)), parameter(nullptr), next(nullptr), useCount(0), callbacks(nullptr), callbackCount(0) {
    value.block = nullptr;
    void* storage = &value;
    if (size != 4) {
        value.block = TrackedAlloc(static_cast<size_t>(size), kParamFile, __LINE__);
        storage = value.block;
    }
    parameter = new zarParam(name, type, storage);
}

zarVariable::~zarVariable() {
    if (size != 4) TrackedFree(value.block);
    TrackedFree(callbacks);
    delete parameter;
}

int zarVariable::RunCallbacks(const char* text) {
    char name[64], proposed[256];
    for (int i = 0; i < callbackCount; ++i) {
        // Callbacks get their own copies: they may not change the variable's name or the caller's text.
        std::snprintf(name, sizeof name, "%s", GetName());
        std::snprintf(proposed, sizeof proposed, "%s", text ? text : "");
        if (!callbacks[i](name, proposed)) return 0;
    }
    return 1;
}

int zarVariable::SetText(const char* text) {
    if (!KeepsInFile(*this, text) || !RunCallbacks(text)) return 0;
    parameter->Set(text);
    return 1;
}

int zarVariable::SetInt(int newValue) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", newValue);
    if (GetType() != PARAM_INT) return SetText(text);
    if (!RunCallbacks(text)) return 0;
    value.i = newValue;
    return 1;
}

void zarVariable::AddCallback(ZARVARIABLE_CALLBACK callback) {
    ++useCount;
    if (!callback) return;
    if (callbackCount % 2 == 0) {
        auto* grown = static_cast<ZARVARIABLE_CALLBACK*>(
            TrackedAlloc(sizeof(ZARVARIABLE_CALLBACK) * static_cast<size_t>(callbackCount + 2), kParamFile, 129));
        if (!grown) return;
        if (callbackCount) std::memcpy(grown, callbacks, sizeof(ZARVARIABLE_CALLBACK) * static_cast<size_t>(callbackCount));
        TrackedFree(callbacks);
        callbacks = grown;
    }
    callbacks[callbackCount++] = callback;
    char name[64], text[256];
    std::snprintf(name, sizeof name, "%s", GetName());
    PrintValue(text);
    callback(name, text);
}

const char* zarVariable::GetName() const { return parameter->Name(); }
PARAM_TYPE zarVariable::GetType() const { return parameter->Type(); }
void zarVariable::PrintValue(char* buffer) const { parameter->Print(buffer); }

const char* zarVariable::GetString() const {
    return GetType() == PARAM_STRING && value.block ? static_cast<const char*>(value.block) : "";
}
const FLOAT* zarVariable::GetFloats() const {
    PARAM_TYPE t = GetType();
    if (t == PARAM_FLOAT) return &value.f;
    return t >= PARAM_FLOAT2 && t <= PARAM_FLOAT5 ? static_cast<const FLOAT*>(value.block) : nullptr;
}
const LONG* zarVariable::GetInts() const {
    PARAM_TYPE t = GetType();
    if (t == PARAM_INT) return &value.i;
    return t >= PARAM_INT2 && t <= PARAM_INT5 ? static_cast<const LONG*>(value.block) : nullptr;
}

zarVariable* zarConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultValue, ZARVARIABLE_CALLBACK callback) {
    if (!name) return nullptr;
    // Names are kept to 63 characters; look a longer one up by what is kept.
    char kept[64];
    std::snprintf(kept, sizeof kept, "%s", name);
    if (zarVariable* existing = FindVar(kept)) {
        existing->AddCallback(callback);
        return existing;
    }
    if (!ParamTypeName(type)) return nullptr;
    if (!kept[0] || Unsavable(kept)) {
        zarConsole_Print("\nVariable name refused: '%s' cannot be kept in the variables file", kept);
        return nullptr;
    }
    auto* v = new (std::nothrow) zarVariable(kept, type);
    if (!v || (v->size != 4 && !v->value.block)) {
        delete v;
        return nullptr;
    }
    // A default that could not be saved leaves the value empty.
    if (defaultValue && KeepsInFile(*v, defaultValue)) v->parameter->Set(defaultValue);
    v->AddCallback(callback);
    if (vars.tail)
        vars.tail->next = v;
    else
        vars.head = v;
    vars.tail = v;
    ++vars.count;
    Index().byName(v->GetName()) = v;
    Index().byPosition.push_back(v);
    return v;
}

// ---- internal operations

namespace qz::console {

zarVariable* FindVar(const char* name) {
    if (!name) return nullptr;
    zarVariable** found = Index().byName.Find(name);
    return found ? *found : nullptr;
}

zarVariable* VarAt(int index) {
    const std::vector<zarVariable*>& byPosition = Index().byPosition;
    if (index < 0 || static_cast<size_t>(index) >= byPosition.size()) return nullptr;
    return byPosition[static_cast<size_t>(index)];
}

int VarCount() { return vars.count; }

bool FilterMatch(const char* name, const char* filter) {
    if (!filter || !*filter) return true;
    char token[256];
    const char* cursor = nullptr;
    for (char* pattern = NextToken(filter, ",", &cursor, token); pattern; pattern = NextToken(nullptr, ",", &cursor, token)) {
        if (pattern[0] == '@') {
            if (std::strstr(name, pattern + 1)) return true;
        } else if (std::strncmp(name, pattern, std::strlen(pattern)) == 0) {
            return true;
        }
    }
    return false;
}

std::string VariablesFilePath(const char* fileName) {
    char path[780];
    return zarFileIO_GetWritePath(fileName ? fileName : "env_vars.cfg", path, sizeof path) < 0 ? std::string() : path;
}

void LoadVariablesFiles() {
    for (const char* name : {"env_vars.cfg", "env_vars_local.cfg"}) {
        std::string path = VariablesFilePath(name);
        if (path.empty()) continue;
        // What a save cut short left behind; the file itself is still the previous one.
        DeleteFile((path + ".new").c_str());
        if (zarGetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            zarConsole_UrgentPrint("Script not found: '%s'", name);
        else
            zarConsole_ExecuteFile(path.c_str());
    }
}

int SaveVars(const char* fileName, char* filter) {
    // The data folder's own file, never one outside it ("savevars ..\\..\\x" is refused).
    std::string path = VariablesFilePath(fileName);
    if (path.empty()) return 0;

    if (filter)
        for (char* p = filter; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    struct Line {
        std::string sortKey, text;
    };
    std::vector<Line> lines;
    char value[256];
    for (zarVariable* v = vars.head; v; v = v->next) {
        const char* typeName = ParamTypeName(v->GetType());
        if (!typeName || !FilterMatch(v->GetName(), filter)) continue;
        v->PrintValue(value);
        std::string rest = std::string(" ") + typeName + " \"" + value + "\"";
        std::string name = v->GetName();
        lines.push_back({name + rest, (QuotedInFile(name) ? "\"" + name + "\"" : name) + rest});
    }
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return strcasecmp(a.sortKey.c_str(), b.sortKey.c_str()) < 0; });

    // Text-mode line ends on every platform, so the file is the same wherever it was written.
    std::string bytes = "//*** Environment variables ***\r\ncvars:";
    for (const Line& line : lines) bytes += "\r\nreg " + line.text;
    bytes += "\r\n:\r\n";
    return ReplaceFile(path, bytes) ? 1 : 0;
}

void RegisterVariableCommands() {
    zarConsole_RegisterCommand("cvars", "set", 2, VariablesHandler, kIdSet, 1, 0);
    zarConsole_RegisterCommand("cvars", "reg", 3, VariablesHandler, kIdReg, 1, 0);
    zarConsole_RegisterCommand("cvars", "printvars", 1, VariablesHandler, kIdPrintVars, 1, 0);
    zarConsole_RegisterCommand("cvars", "savevars", 2, VariablesHandler, kIdSaveVars, 2, 0);
    zarConsole_RegisterCommand("cvars", "subset", 1, VariablesHandler, kIdSubset, 1, 0);
}

}  // namespace qz::console
