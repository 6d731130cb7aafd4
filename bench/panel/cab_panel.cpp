// The cabinet panel's periodic refresh with nothing changed (budget 20 µs a tick) beside a full
// rebuild of its groups, column widths and layout, over 24 shipped files in three folders and 60
// of the user's own. Every folder the processor touches is redirected into a temporary one.
#include <benchmark/benchmark.h>

#include "CallTimer.h"
#include "ImpulseFile.h"

#include "panel/editor/CabPanel.h"
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/ChannelEngine.h"
#include "processor/QuenLineup.h"

#include <cstdlib>

namespace
{
quen::test::CallTimes times;

// The product's processor with a lineup that plays impulse files, its list filled.
struct Rig
{
    veldra::channels::Lineup lineup = [] {
        auto l = ::quen::lineup();
        l.fixedCabinets = false;
        return l;
    }();
    veldra::AmpProcessor processor { veldra::quen::product() };
    veldra::channels::Channels channels { processor, lineup };
    veldra::face::CabPanel panel { channels, { 1600, 860 } };

    Rig()
    {
        const auto factory = veldra::CabIrLibrary::factoryFolders ("QuenmarBass")[0];
        juce::String set;
        for (int i = 0; i < 24; ++i)
        {
            const auto path = "Shipped Set " + juce::String (i / 8 + 1) + "/" + juce::String (i + 1).paddedLeft ('0', 2) + " Cabinet.wav";
            quen::test::writeImpulse (factory.getChildFile ("IRs").getChildFile (path));
            set << "IRs/" << path << "\n";
        }
        factory.getChildFile ("sets").createDirectory();
        factory.getChildFile ("sets").getChildFile ("QuenmarBass.txt").replaceWithText (set);
        const auto user = veldra::CabIrLibrary::userIrFolder ("QuenmarBass");
        for (int i = 0; i < 60; ++i)
            quen::test::writeImpulse (user.getChildFile ("My Cabinet Number " + juce::String (i + 1) + ".wav"));
        channels.rescanUserIrs();
        processor.loadUserCabIr (channels.irFiles[40]);
        panel.refresh();
    }
};

// Made on first use inside the framework's lifetime and released before it ends.
std::unique_ptr<Rig> theRig;
Rig& rig()
{
    if (theRig == nullptr)
        theRig = std::make_unique<Rig>();
    return *theRig;
}

void RefreshUnchanged (benchmark::State& state)
{
    auto& r = rig();
    times.run (state, "cab panel refresh", [&] { r.panel.refresh(); });
}

void RefreshRebuilt (benchmark::State& state)
{
    auto& r = rig();
    times.run (state, "cab panel rebuild", [&] {
        r.panel.names.clear();
        r.panel.refresh();
    });
}
} // namespace

BENCHMARK (RefreshUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (RefreshRebuilt)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::TemporaryFile rootFile ("quen-bench-cab-panel");
    const auto root = rootFile.getFile();
    for (auto [variable, sub] : { std::pair { "HOME", "home" }, { "QUEN_HOME_DIR", "home" }, { "QUEN_USER_DATA_DIR", "user" },
                                  { "QUEN_COMMON_DATA_DIR", "common" } })
    {
        root.getChildFile (sub).createDirectory();
        setenv (variable, root.getChildFile (sub).getFullPathName().toRawUTF8(), 1);
    }
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        times.printBeside ("cab panel refresh", "cab panel rebuild", 20.0);
        theRig.reset();
    }
    root.deleteRecursively();
    return 0;
}
