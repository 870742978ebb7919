// The performance monitor from a host: two timing keys of its own around the work they
// measure, the monitor's graph and text lines shown, and the numbers read back.
//
// The platform's manual clock stands still unless advanced, so this example gives every frame
// and every piece of "work" an exact duration: the picture shows the same graph on every run.
#include <cstdio>

#include "common/example.h"

namespace {

int g_physics = -1;
int g_draw = -1;

// Adds the time `work` takes (here: advances the clock by `us`) to a key, as a host would
// around real code.
void Measure(int key, double us) {
    zarTuneKey* k = zarTune_GetKeyStruct(key);
    const double start = zarTimer_GetSystemMicroSeconds();
    qzPlatform_AdvanceClock(us);
    k->time += zarTimer_GetSystemMicroSeconds() - start;
    k->calls += 1;
}

void Update(int /*paused*/) {
    const long frame = example::CountFrame();
    qzPlatform_AdvanceClock(10000);        // the rest of the frame: 10 ms
    Measure(g_physics, frame % 20 < 10 ? 4000 : 8000);  // a step that is sometimes slower
}

void Render(int /*paused*/) { Measure(g_draw, 6000); }

}  // namespace

int main(int argc, char** argv) {
    example::ParseOptions(argc, argv);
    qzPlatform_SetManualClock(TRUE);
    if (zarKernel_Initialize(nullptr, 0) < 0) {
        std::fprintf(stderr, "the kernel did not start: %s\n", qzPlatform_LastMessageBoxText());
        return 1;
    }
    example::LimitHeadlessRun();
    zarKernel_EnableDisplayGrid(0);
    g_physics = zarTune_CreateKey("Physics");
    g_draw = zarTune_CreateKey("Draw");
    // The graph and the text lines, with percentages of the frame time.
    zarConsole_ExecuteString("Tune:Show 1; Tune:Graph 1; Tune:Precents 1");
    zarKernel_SetBackgroundColor(0xFF181818);
    zarKernel_SetUpdateRoutine(Update);
    zarKernel_SetRenderRoutine(Render);
    zarKernel_SetWndProcCascade(example::CloseEndsRun);
    zarKernel_MainLoop();
    std::printf("%.1f frames per second; Physics %.2f ms, Draw %.2f ms a frame\n", zarTune_GetFPS(),
                zarTune_GetKeyStruct(g_physics)->milliseconds, zarTune_GetKeyStruct(g_draw)->milliseconds);
    return example::Finish(true);
}
