// The "3DAPI" console module: its 36 commands in registration order, the shared handler and
// the gamma commands' own.
#include <cstdlib>

#include "qz/zarConsole.h"
#include "render/commands.h"
#include "render/gamma.h"
#include "render/local.h"
#include "render/texcommands.h"

using namespace qz::render;

namespace {

// One constant table drives both registration and dispatch. zar3DAPI_RegisterCommands walks it and
// gives the console each row's name, id and argument limits, with GammaCommand as the handler for
// gamma rows and ApiCommand for the others. When a command runs, ApiCommand finds the row again by
// id, passes texture rows on to TextureCommand and acts on the rest in its own switch. A row and
// its switch case are tied only by the number, so the two have to change together.
struct Command {
    const char* name;
    ULONG id;
    int minArgs, maxArgs;
    bool gamma;
    bool textureCommand;  // handled with the texture reports
};

// Dispatch goes by id, so the row order matters only to registration and the ids need not ascend.
constexpr Command kCommands[] = {
    {"SystemReport", 6000, 0, 0, false, false},
    {"Invalidate", 6001, 0, 0, false, false},
    {"InvalidateTextures", 6002, 0, 0, false, false},
    {"InvalidatePrimitives", 6003, 0, 0, false, false},
    {"Restore", 6005, 0, 0, false, false},
    {"RestoreTextures", 6006, 0, 0, false, false},
    {"RestorePrimitives", 6007, 0, 0, false, false},
    {"NonBufferedRendering", 6009, 1, 1, false, false},
    {"PrintTextures", 6010, 0, 0, false, true},
    {"PrintDetailed", 6033, 1, 1, false, true},
    {"PrintSceneTextures", 6030, 0, 0, false, true},
    {"PrintPrimitives", 6011, 0, 0, false, false},
    {"ReloadTextures", 6013, 0, 0, false, true},
    {"TextureAutoCompressing", 6014, 1, 1, false, true},
    {"TextureForceTo16Bit", 6015, 1, 1, false, true},
    {"ShowTexture", 6016, 1, 9, false, true},
    {"ChangeTextureFormat", 6017, 2, 2, false, true},
    {"FadeTextureMipMaps", 6019, 1, 3, false, true},
    {"SetTextureLOD", 6020, 2, 2, false, true},
    {"ShowNextTexture", 6021, 0, 0, false, true},
    {"ShowPrevTexture", 6022, 0, 0, false, true},
    {"EnableQueues", 6023, 1, 1, false, false},
    {"ShowStatistics", 6024, 1, 1, false, false},
    {"EnableTexture", 6025, 2, 2, false, true},
    {"SortPackets", 6026, 1, 1, false, false},
    {"ChangeTextureFile", 6027, 2, 2, false, true},
    {"MipMaps", 6028, 0, 1, false, true},
    {"TextureSize", 6029, 0, 2, false, true},
    {"FreeTexMem", 6031, 0, 0, false, true},
    {"RecreateTextures", 6032, 0, 0, false, true},
    {"Memorizer", 6046, 1, 1, false, false},
    {"SetBrightness", 6041, 0, 3, true, false},
    {"SetContrast", 6042, 0, 3, true, false},
    {"SetGamma", 6043, 0, 3, true, false},
    {"ReverseChannels", 6044, 0, 3, true, false},
    {"MagnifyChannels", 6045, 0, 3, true, false},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 36);

// Null means that no row has the id: 6004, for one, passes ApiCommand's range test but is not in
// the table.
const Command* Find(ULONG id) {
    for (const Command& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// Text that does not start with a number gives 0, so a switch command given "on" is turned off.
int Int(const char* text) { return std::atoi(text ? text : ""); }

// The answer is 0 even when the called function fails. The cases that read argv[0] do not look at
// argc: they belong to rows with one required argument and rely on the console to supply it.
LONG ApiCommand(ULONG id, int argc, char** argv) {
    if (id < 6001 || id > 6046) return 0;
    const Command* c = Find(id);
    if (c && c->textureCommand) return TextureCommand(id, argc, argv);
    switch (id) {
        case 6001: zar3DAPI_Invalidate(1); break;
        case 6002: zar3DAPI_InvalidateTextures(); break;
        case 6003: zar3DAPI_InvalidatePrimitives(); break;
        // With 0 the textures and primitives come back, but the transforms and lights saved by
        // Invalidate are not put back.
        case 6005: zar3DAPI_Restore(0); break;
        case 6006: zar3DAPI_RestoreTextures(); break;
        case 6007: zar3DAPI_RestorePrimitives(); break;
        case 6009: zar3DAPI_SetNonBufferedRendering(Int(argv[0])); break;
        case 6011: PrintPrimitives(); break;
        // The setting must not change between the opening and the closing of a queue, so an open
        // one refuses the command.
        case 6023:
            if (PrimitiveQueueOpen()) zarConsole_Print("%s", "\nCan't enable/disable queues: queue in progress");
            else SetQueuesEnabled(Int(argv[0]));
            break;
        case 6024: qz::render::SetShowStatistics(Int(argv[0])); break;
        case 6026: SetPacketSorting(Int(argv[0])); break;
        case 6046: SetMemorizer(Int(argv[0]) != 0); break;
        default: break;
    }
    return 0;
}

}  // namespace

// The console gets the maximum and the number of optional arguments, not the minimum: ShowTexture,
// with 1 to 9, is registered as 9 and 8.
QZ_API LONG zar3DAPI_RegisterCommands() {
    if (!Device()) return E_FAIL;
    for (const Command& c : kCommands)
        zarConsole_RegisterCommand("3DAPI", c.name, c.maxArgs, c.gamma ? GammaCommand : ApiCommand, c.id,
                                   c.maxArgs - c.minArgs, 0);
    return 0;
}
