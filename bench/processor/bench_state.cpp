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
//   restore:      the host's worst blocks under the size cap, each restored on the message
//                 thread (setStateInformation to its return), beside the one second a restore of
//                 any such block may take: a million attributes on one element (11 MB, refused),
//                 a thousand on each of 64 elements (restored), two million "&amp;" in one value
//                 (10 MB, refused), a million empty elements (refused), 5,000 states naming their
//                 own impulses (restored).
#include <benchmark/benchmark.h>

#include "processor/AmpProcessor.h"
#include "appkit/Paths.h"

#include <cstdio>
#include <functional>

namespace
{
struct Figures
{
    double pollOurs = 0, pollPeer = 0, refreshOurs = 0, refreshPeer = 0, refreshIrOurs = 0, refreshIrPeer = 0;
    double restore[5] {};   // seconds
    int parameters = 0;
} figures;
const char* const restoreNames[5] = { "a million attributes on one element", "1,000 attributes on each of 64 elements",
                                      "2,000,000 escapes in one value", "a million elements", "5,000 states naming impulses" };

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

// The processor's own block with `open` added to its live state's tag and `children` inside it.
juce::MemoryBlock crafted (const juce::String& open, const std::function<void (juce::MemoryOutputStream&)>& children)
{
    // The state as it was before any crafted block restored.
    static const juce::MemoryBlock good = [] {
        juce::MemoryBlock block;
        processor().getStateInformation (block);
        return block;
    }();
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, static_cast<int> (good.getSize()) - 9);
    const int at = text.indexOf ("<state ") + 7, firstParam = text.indexOf ("<PARAM ");
    juce::MemoryOutputStream xml;
    xml << text.substring (0, at) << open << " " << text.substring (at, firstParam);
    children (xml);
    xml << text.substring (firstParam);
    const auto body = xml.toUTF8();
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (body.getNumBytesAsUTF8() + 1));
    out << body;
    out.writeByte (0);
    return block;
}

juce::String attributes (int from, int count)
{
    juce::MemoryOutputStream s;
    for (int k = from; k < from + count; ++k)
        s << " p" << k << "=\"1\"";
    return s.toUTF8();
}

juce::MemoryBlock caseBlock (int which)
{
    const auto none = [] (juce::MemoryOutputStream&) {};
    switch (which)
    {
        case 0: return crafted (attributes (0, 1000000), none);
        case 1:
            return crafted (attributes (0, 1000), [] (juce::MemoryOutputStream& s) {
                for (int i = 0; i < 63; ++i)
                    s << "<quen" << i << attributes (0, 1000) << "/>";
            });
        case 2:
        {
            juce::MemoryOutputStream value;
            for (int i = 0; i < 2000000; ++i)
                value << "&amp;";
            return crafted ("z=\"" + value.toUTF8() + "\"", none);
        }
        case 3:
            return crafted ({}, [] (juce::MemoryOutputStream& s) {
                for (int i = 0; i < 1000000; ++i)
                    s << "<x/>";
            });
        default:
            return crafted ({}, [] (juce::MemoryOutputStream& s) {
                for (int i = 0; i < 5000; ++i)
                    s << "<n><state cab_ir_user=\"" << juce::String::toHexString (i).paddedLeft ('0', 16) << "-5\"/></n>";
            });
    }
}

void Restore_Worst (benchmark::State& state)
{
    const int which = static_cast<int> (state.range (0));
    const auto block = caseBlock (which);
    double total = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        processor().setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        total += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    }
    figures.restore[which] = total / static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.SetLabel (restoreNames[which]);
}


BENCHMARK (HistoryPoll_Ours);
BENCHMARK (HistoryPoll_PeerCopyAndCompare);
BENCHMARK (Refresh_Ours)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (Refresh_PeerCopyXmlBinary)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
// Last: the blocks it restores change the state the others measure.
BENCHMARK (Restore_Worst)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (3);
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
    std::printf ("\n%-52s %10s %10s\n", "restore of a crafted block (ms)", "ours", "limit");
    for (int i = 0; i < 5; ++i)
        std::printf ("%-52s %10.1f %10.1f\n", restoreNames[i], figures.restore[i] * 1e3, 1000.0);
    instance.reset();
    veldra::paths::clearRoots();
    root.deleteRecursively();
    return 0;
}
