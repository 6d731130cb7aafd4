// Opening the preset menu over a folder of 1000 presets (budget 20 ms): the listing, the natural
// sort, the changed mark and the menu, beside the bare listing of the same folder; and the 4 Hz
// status tick with a preset current (budget 50 µs) beside the changed check it avoids repeating.
#include <benchmark/benchmark.h>

#include "CallTimer.h"

#include "panel/editor/Console.h"
#include "panel/kit/Menus.h"
#include "processor/ChannelPresets.h"

namespace
{
quen::test::CallTimes times;

struct PlainPicture : veldra::face::Picture
{
    void paintStatic (juce::Graphics& g, float) const override { g.fillAll (juce::Colours::darkgrey); }
};

// Takes the menu and drops it: the benchmark times building it, not a window.
struct DroppedMenus final : veldra::face::Menus
{
    int items = 0;
    void show (juce::PopupMenu menu, juce::Component*, std::function<void (int)>) override { items += menu.getNumItems(); }
};

struct Rig
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quen-bench-presets-" + juce::Uuid().toString());
    veldra::AmpProcessor processor { veldra::quen::product() };
    veldra::face::Console console { processor, std::make_unique<PlainPicture>(), veldra::face::Console::Places {},
                                    veldra::face::Console::Look {} };
    DroppedMenus menus;

    Rig()
    {
        veldra::face::Menus::setCurrent (&menus);
        console.presets->folder = folder;
        console.presets->save ("Take 1");
        const auto first = console.presets->fileFor ("Take 1");
        for (int i = 2; i <= 1000; ++i)
            first.copyFileTo (console.presets->fileFor ("Take " + juce::String (i)));
    }
    ~Rig()
    {
        veldra::face::Menus::setCurrent (nullptr);
        folder.deleteRecursively();
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

void PresetMenu1000 (benchmark::State& state)
{
    auto& r = rig();
    times.run (state, "preset menu, 1000", [&] { r.console.showPresetMenu(); });
}

void FolderListing1000 (benchmark::State& state)
{
    auto& r = rig();
    const auto extension = r.console.presets->filePattern().second;
    times.run (state, "folder listing, 1000", [&] {
        benchmark::DoNotOptimize (r.folder.findChildFiles (juce::File::findFiles, false, "*" + extension).size());
    });
}

void StatusTickWithPreset (benchmark::State& state)
{
    auto& r = rig();
    times.run (state, "status tick, preset", [&] { r.console.timerCallback(); });
}

void ChangedCheck (benchmark::State& state)
{
    auto& r = rig();
    times.run (state, "changed check", [&] { benchmark::DoNotOptimize (r.console.presets->isChanged()); });
}
} // namespace

BENCHMARK (StatusTickWithPreset)->Unit (benchmark::kMicrosecond);
BENCHMARK (ChangedCheck)->Unit (benchmark::kMicrosecond);
BENCHMARK (PresetMenu1000)->Unit (benchmark::kMillisecond);
BENCHMARK (FolderListing1000)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.printBeside ("preset menu, 1000", "folder listing, 1000", 20000.0);
    // The status tick with a preset current checks the changed mark only after a state change.
    times.printBeside ("status tick, preset", "changed check", 50.0);
    return 0;
}
