#pragma once
// Exported zarConsole functions: the command bus (registration, execution, aliases, scripts),
// typed console variables, and console output.
//
// Text arguments the console only reads are `const char*`, so that callers may pass literals;
// handlers still receive mutable argument arrays.
#include "qz/platform/win32.h"

// ---------------------------------------------------------------------------------------
// Commands

// A command handler gets the identifier it was registered with (one handler usually serves a
// whole module), the argument count and 16 argument slots (slots past the count are "").
// A key-state command gets the key state (1 pressed, 0 released) instead of a count and a
// null array.
typedef LONG (*ZARCONSOLE_COMMAND)(ULONG id, int argc, char** argv);

// Identifier 0 asks the registry for one (automatic identifiers stay below 2048); explicit
// identifiers must be 2048 or higher. A call is accepted with maxArgs - optionalArgs to
// maxArgs arguments. The six-argument form registers in the global module "".
QZ_API LONG zarConsole_RegisterCommand(const char* module, const char* name, int maxArgs,
                                       ZARCONSOLE_COMMAND handler, ULONG id, int optionalArgs,
                                       int keyState);
QZ_API LONG zarConsole_RegisterCommand(const char* name, int maxArgs, ZARCONSOLE_COMMAND handler,
                                       ULONG id, int optionalArgs, int keyState);
// Removes the first command of that module and name.
QZ_API LONG zarConsole_UnregisterCommand(const char* module, const char* name);
// Removes every command of the module (0 also when there was none).
QZ_API LONG zarConsole_UnregisterCommand(const char* module);
// Stores 0xFFFFFFFF, then the identifier when the command exists; 0 also when it does not.
QZ_API LONG zarConsole_GetCommandID(const char* module, const char* name, ULONG* id);
QZ_API LONG zarConsole_EnableCommand(const char* module, const char* name, int enable);

QZ_API LONG zarConsole_Initialize();
QZ_API LONG zarConsole_Finalize();

// ---------------------------------------------------------------------------------------
// Execution

// A line of ";"-separated sub-commands, with "//" comments, "module:" prefixes, "+"/"-"
// key-state signs and aliases. -1 when the registry is not ready or the line is empty.
QZ_API LONG zarConsole_ExecuteString(const char* line);
// Replaces "%1" ... "%16" in the format by the following `const char*` arguments (only as
// many are read as the highest number in the format), then executes the result.
QZ_API LONG zarConsole_ExecuteStringEx(const char* format, ...);
QZ_API LONG zarConsole_ExecuteStrings(char** lines, int count);
// Calls one command directly with `const char*` arguments, as many as the command's maximum
// argument count; neither the enabled flag nor the argument-count rule nor aliases apply.
QZ_API LONG zarConsole_ExecuteCommand(const char* command, ...);

// ---------------------------------------------------------------------------------------
// Scripts (".cfg" files in the data folder or its "Scripts" subfolder)

// 0 loaded; 0x80004004 already loaded; -2 not found; -1 cannot be opened; 0x80004005 other.
QZ_API LONG zarConsole_LoadScript(const char* path);
// "all" unloads every script.
QZ_API LONG zarConsole_UnloadScript(const char* name);
// 0 executed; -2 neither loaded nor found; -1 not ready, empty path or too deeply nested.
QZ_API LONG zarConsole_ExecuteFile(const char* path);

// ---------------------------------------------------------------------------------------
// Variables

enum PARAM_TYPE {
    PARAM_STRING = 1,  // 256 bytes of text
    PARAM_INT = 2,
    PARAM_FLOAT = 3,
    PARAM_COLOR = 4,   // ARGB
    PARAM_FLOAT2 = 5,
    PARAM_FLOAT3 = 6,
    PARAM_FLOAT4 = 7,
    PARAM_FLOAT5 = 8,
    PARAM_INT2 = 9,
    PARAM_INT3 = 10,
    PARAM_INT4 = 11,
    PARAM_INT5 = 12,
};

// A validation callback sees the variable's name and a proposed value as text; 0 refuses it.
typedef int (*ZARVARIABLE_CALLBACK)(char* name, char* value);

class zarParam;

// A named, typed setting. Variables are never destroyed: they outlive the console and are
// found again by name. Owners keep the pointer zarConsole_GetVar returned and read the
// value through it; changes go through SetText / SetInt so that the callbacks can refuse.
class QZ_API zarVariable {
public:
    zarVariable(const char* name, PARAM_TYPE type);
    virtual ~zarVariable();
    zarVariable(const zarVariable&) = delete;
    zarVariable& operator=(const zarVariable&) = delete;

    // The value for 4-byte types; for the others the address of a storage block of the
    // type's size (5 floats or ints at most, or 256 characters of text).
    union Value {
        LONG i;
        FLOAT f;
        DWORD color;
        void* block;
    } value;
    int size;               // the type's size in bytes
    zarParam* parameter;    // name, type and text conversions
    zarVariable* next;      // creation order
    int useCount;           // zarConsole_GetVar calls that returned this variable
    ZARVARIABLE_CALLBACK* callbacks;
    int callbackCount;

    // 1 when every callback accepted the text and it was stored, 0 when refused.
    int SetText(const char* text);
    // For INT variables; the callbacks see the value as "%d".
    int SetInt(int newValue);
    // Counts a use; a non-null callback is kept and told the current value at once.
    void AddCallback(ZARVARIABLE_CALLBACK callback);
    // Callbacks in the order added, stopping at the first refusal; 1 when all accept.
    int RunCallbacks(const char* text);

    const char* GetName() const;
    PARAM_TYPE GetType() const;
    // The value's text form (the one "set" shows and the variables file stores); buffer of
    // at least 256 characters.
    void PrintValue(char* buffer) const;

    LONG GetInt() const { return value.i; }
    FLOAT GetFloat() const { return value.f; }
    DWORD GetColor() const { return value.color; }
    // STRING variables; "" for other types.
    const char* GetString() const;
    // FLOAT2..FLOAT5 / INT2..INT5 variables (and FLOAT / INT: the value itself); null otherwise.
    const FLOAT* GetFloats() const;
    const LONG* GetInts() const;
};

// The variable of that name, created with the type and default text when it does not exist
// (an existing one keeps its type and value). Null only when creation fails.
QZ_API zarVariable* zarConsole_GetVar(const char* name, PARAM_TYPE type, const char* defaultValue,
                                      ZARVARIABLE_CALLBACK callback);

// ---------------------------------------------------------------------------------------
// Output

enum ZARCONSOLE_TEXTALIGN {
    ZARCONSOLE_ALIGN_NEAR = 1,
    ZARCONSOLE_ALIGN_FAR = 2,
    ZARCONSOLE_ALIGN_CENTER = 3,
    ZARCONSOLE_ALIGN_JUSTIFY = 4,
    ZARCONSOLE_ALIGN_STRETCH = 5,
};

// Threads: zarConsole_Print, zarConsole_UrgentPrint and the log they feed may be called from
// any thread; each text reaches the buffer, the hook and the log whole (one lock holds all
// three, so a hook must not wait for another thread that prints). Every other function of
// the kernel is for the host's thread only.
//
// printf-like; the 32-bit integer conversions (d, i, u, x, X, o, c, C) take an int.
QZ_API LONG zarConsole_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same text, also shown on screen for two seconds per line while the console is closed.
// At most 32 lines wait to be shown; beyond that the oldest are dropped.
QZ_API LONG zarConsole_UrgentPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A hook that sees every printed text first; returning 0 keeps the text out of the console.
// What the hook itself prints goes to the console without passing through the hook again.
typedef int (*ZARCONSOLE_OUTPUT)(char* text);
QZ_API LONG zarConsole_SetOutput(ZARCONSOLE_OUTPUT hook);
QZ_API LONG zarConsole_EnableInvisibleOutput(int enable);
QZ_API LONG zarConsole_CallRenderAfterPrint(int enable);
QZ_API LONG zarConsole_Echo(int enable);
// Starts, switches or (null or "") stops the log file. The path is taken inside the data
// folder (a relative one from it); one that leads out of it fails as an unopenable file. A
// write that fails is reported once, on the console and on stderr.
QZ_API LONG zarConsole_EnableLog(const char* path);
// Makes the colour current and prints its marker ("~" and the four colour bytes).
QZ_API LONG zarConsole_SetFontColor(ULONG argb);
// The console owns the font texture from then on.
QZ_API LONG zarConsole_SetFont(void* texture);
QZ_API LONG zarConsole_SetBackgroundColor(ULONG argb);
QZ_API LONG zarConsole_SetAnimationTime(ULONG milliseconds);
QZ_API LONG zarConsole_Show();
QZ_API LONG zarConsole_Hide();
QZ_API LONG zarConsole_IsShow(int& shown);
QZ_API int zarConsole_IsVisible();
// Called by the kernel once per frame after the host's rendering.
QZ_API LONG zarConsole_Render();
QZ_API LONG zarConsole_DisplayModeChanged(int width, int height);
QZ_API LONG zarConsole_DrawText(const char* text, int left, int top, int right, int bottom, ULONG argb,
                                ZARCONSOLE_TEXTALIGN horizontal, ZARCONSOLE_TEXTALIGN vertical, float scaleX,
                                float scaleY);

// ---------------------------------------------------------------------------------------
// Key binds. Key codes are virtual-key codes, 256/257 the fourth and fifth mouse buttons,
// 258/259 the wheel turned up/down. A bind's text is compiled when the bind is made.

QZ_API LONG zarConsole_Bind(const char* keyName, const char* text, int secondBind);
QZ_API LONG zarConsole_Bind(int keyCode, const char* text, int secondBind);
// -1 is accepted and does nothing.
QZ_API LONG zarConsole_Unbind(int keyCode);
// The lowest key code bound (not / only as a second bind) to that text; -1 when none.
QZ_API int zarConsole_FindBind(const char* text);
QZ_API int zarConsole_FindBind2(const char* text);
QZ_API const char* zarConsole_GetBind(int keyCode);
// out: at least 16 characters; "<NA>" for codes outside 1-259.
QZ_API LONG zarConsole_KeyToString(int keyCode, char* out);
QZ_API LONG zarConsole_OnKeyDown(int keyCode);
QZ_API LONG zarConsole_OnKeyUp(int keyCode);
// Polls every key and fires the binds of those that changed; the kernel calls it each frame.
QZ_API LONG zarConsole_TestBindKeys();
QZ_API void zarConsole_EnableBinds(int enable);
// The next key pressed goes to the hook instead of its bind; the hook returns non-zero to
// end the capture, 0 to be offered the next press (a held key again at the next poll).
typedef int (*ZARCONSOLE_KEYHOOK)(int keyCode, void* context);
QZ_API LONG zarConsole_WaitForKey(ZARCONSOLE_KEYHOOK hook, void* context);
