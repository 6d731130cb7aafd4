// The Console's periodic work on a steady face beside the same call with everything changing:
// the 4 Hz status tick (budget 50 µs), a face refresh (budget 100 µs) and the 100 Hz MIDI poll
// with nothing pending (budget 1 µs).
#include <benchmark/benchmark.h>

#include "CallTimer.h"

#include "panel/editor/Console.h"


namespace
{
quen::test::CallTimes times;

struct PlainPicture : veldra::face::Picture
{
    void paintStatic (juce::Graphics& g, float) const override { g.fillAll (juce::Colours::darkgrey); }
};

struct Rig
{
    veldra::AmpProcessor processor { veldra::quen::product() };
    veldra::face::Console console { processor, std::make_unique<PlainPicture>(), veldra::face::Console::Places {},
                                    veldra::face::Console::Look {} };
};

Rig& rig()
{
    static Rig r;
    return r;
}

void StatusTickSteady (benchmark::State& state)
{
    auto& c = rig().console;
    times.run (state, "status tick, steady", [&] { c.timerCallback(); });
}

void StatusTickChanging (benchmark::State& state)
{
    auto& r = rig();
    float load = 0.0f;
    times.run (state, "status tick, changing", [&] {
        load = load > 95.0f ? 1.0f : load + 7.3f;   // a new figure and often a new ink every tick
        r.processor.chain.context.load.cpuLoad.store (load);
        r.console.statusTicks = 0;                     // and the memory query every tick
        r.console.timerCallback();
    });
    r.processor.chain.context.load.cpuLoad.store (0.0f);
}

void RefreshFaceSteady (benchmark::State& state)
{
    auto& c = rig().console;
    times.run (state, "refreshFace, steady", [&] { c.refreshFace(); });
}

void RefreshFaceChanging (benchmark::State& state)
{
    auto& r = rig();
    auto* cab = r.processor.parameters.getParameter ("cab_on");
    times.run (state, "refreshFace, changing", [&] {
        cab->setValueNotifyingHost (cab->getValue() > 0.5f ? 0.0f : 1.0f);   // the cabinet legend flips
        r.console.refreshFace();
    });
}

void MidiPollIdle (benchmark::State& state)
{
    auto& c = rig().console;
    times.run (state, "MIDI poll, nothing", [&] { c.pollMidi(); });
}

void MidiPollPending (benchmark::State& state)
{
    auto& r = rig();
    int v = 0;
    times.run (state, "MIDI poll, CC21", [&] {
        r.processor.fromAudio.midiControllers[21] = (v = 127 - v);
        r.console.pollMidi();
    });
}
} // namespace

BENCHMARK (StatusTickSteady)->Unit (benchmark::kMicrosecond);
BENCHMARK (StatusTickChanging)->Unit (benchmark::kMicrosecond);
BENCHMARK (RefreshFaceSteady)->Unit (benchmark::kMicrosecond);
BENCHMARK (RefreshFaceChanging)->Unit (benchmark::kMicrosecond);
BENCHMARK (MidiPollIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (MidiPollPending)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    times.printBeside ("status tick, steady", "status tick, changing", 50.0);
    times.printBeside ("refreshFace, steady", "refreshFace, changing", 100.0);
    times.printBeside ("MIDI poll, nothing", "MIDI poll, CC21", 1.0);
    return 0;
}
