// The saved state's message-thread costs, each beside the framework's bare operations in the
// same run.
//
//   history poll: one workspace poll on a real processor's parameter state (a deep copy and two
//                 structural comparisons of the whole tree). Peer: the framework's copyState and
//                 two isEquivalentTo calls on the same tree. Target <= 100 us.
//   refresh:      a forced saved-state write (workspace tree, embedded IRs, stamp, XML, binary
//                 wrapper), with no IR and with a 1 MB user IR embedded. Peer: copyState,
//                 createXml and copyXmlToBinary of the same state (with the same IR bytes as a
//                 property for the second). Targets <= 2 ms and <= 30 ms.
#include <benchmark/benchmark.h>

#include "processor/AmpProcessor.h"
#include "appkit/Paths.h"

#include <cstdio>

namespace
{
struct Figures
{
    double pollOurs = 0, pollPeer = 0, refreshOurs = 0, refreshPeer = 0, refreshIrOurs = 0, refreshIrPeer = 0;
    int parameters = 0;
} figures;

std::unique_ptr<veldra::AmpProcessor> instance;   // made and destroyed inside main, under the framework

veldra::AmpProcessor& processor()
{
    return *instance;
}

juce::MemoryBlock megabyte()
{
    juce::MemoryBlock bytes (1 << 20);
    juce::Random random (7);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

double microsPerIteration (benchmark::State& state, double seconds)
{
    return seconds * 1e6 / static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
}

template <typename Fn>
double timed (benchmark::State& state, Fn&& fn)
{
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        fn();
        seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    }
    return microsPerIteration (state, seconds);
}

void HistoryPoll_Ours (benchmark::State& state)
{
    auto& p = processor();
    figures.parameters = p.parameters.state.getNumChildren();
    figures.pollOurs = timed (state, [&] { p.workspace.pollHistory(); });
}

void HistoryPoll_PeerCopyAndCompare (benchmark::State& state)
{
    auto& p = processor();
    const auto seen = p.parameters.copyState(), base = p.parameters.copyState();
    figures.pollPeer = timed (state, [&] {
        auto now = p.parameters.copyState();
        benchmark::DoNotOptimize (now.isEquivalentTo (seen) && now.isEquivalentTo (base));
    });
}

void withUserIr (bool on)
{
    auto& p = processor();
    static const auto ir = megabyte();
    if (on)
        p.parameters.state.setProperty ("cab_ir_user", p.embeddedIrs.store (ir.getData(), ir.getSize()), nullptr);
    else
        p.parameters.state.removeProperty ("cab_ir_user", nullptr);
}

void Refresh_Ours (benchmark::State& state)
{
    withUserIr (state.range (0) != 0);
    auto& p = processor();
    (state.range (0) != 0 ? figures.refreshIrOurs : figures.refreshOurs) = timed (state, [&] { p.refreshSavedState (true); });
    withUserIr (false);
}

void Refresh_PeerCopyXmlBinary (benchmark::State& state)
{
    auto& p = processor();
    const auto ir = megabyte();
    (state.range (0) != 0 ? figures.refreshIrPeer : figures.refreshPeer) = timed (state, [&] {
        auto tree = p.parameters.copyState();
        if (state.range (0) != 0)
            tree.setProperty ("ir", juce::var (ir), nullptr);
        juce::MemoryBlock block;
        if (auto xml = tree.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        benchmark::DoNotOptimize (block.getData());
    });
}

BENCHMARK (HistoryPoll_Ours);
BENCHMARK (HistoryPoll_PeerCopyAndCompare);
BENCHMARK (Refresh_Ours)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Refresh_PeerCopyXmlBinary)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Nothing of the user's own folders is read or written.
    juce::TemporaryFile rootFile ("quen-bench-state");
    const auto root = rootFile.getFile();
    root.createDirectory();
    veldra::paths::setRoots ({ root.getChildFile ("user"), root.getChildFile ("common"), root.getChildFile ("home") });
    instance = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf ("\nparameter state: %d children\n", figures.parameters);
    std::printf ("%-52s %10s %10s %8s\n", "figure (us)", "ours", "peer", "ratio");
    auto row = [] (const char* what, double ours, double peer) {
        std::printf ("%-52s %10.1f %10.1f %8.2f\n", what, ours, peer, ours / std::max (peer, 1e-9));
    };
    row ("history poll (target <= 100)", figures.pollOurs, figures.pollPeer);
    row ("saved-state refresh, no IR (target <= 2000)", figures.refreshOurs, figures.refreshPeer);
    row ("saved-state refresh, 1 MB IR (target <= 30000)", figures.refreshIrOurs, figures.refreshIrPeer);
    instance.reset();
    veldra::paths::clearRoots();
    root.deleteRecursively();
    return 0;
}
