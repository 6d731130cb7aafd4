// The audio entry: how host blocks reach the chain (sub-blocks, the work buffer, channel-less
// blocks, the unprepared state), MIDI slots, the parameter guard, and that none of it
// allocates or locks on the audio thread.
#include "ProcessorFixture.h"
#include "RealtimeGuard.h"
#include "../dsp/chain/chain_fakes.h"

#include "processor/OfflineHost.h"
#include "processor/PrepareSizes.h"
#include "processor/WrapperSeam.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using quen::test::TempFolders;
using veldra::ProcessorProbe;

// Records every sub-block the chain is given.
struct RecordingProcessor : veldra::AmpProcessor
{
    RecordingProcessor() : veldra::AmpProcessor (veldra::quen::product()) {}
    std::vector<int> sizes;
    std::vector<std::vector<float>> firstSamples;   // per call: sample 0 of each channel

    void runChain (juce::AudioBuffer<float>& block) override
    {
        sizes.push_back (block.getNumSamples());
        std::vector<float> firsts;
        for (int c = 0; c < block.getNumChannels(); ++c)
            firsts.push_back (block.getNumSamples() > 0 ? block.getSample (c, 0) : 0.0f);
        firstSamples.push_back (firsts);
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.applyGain (c, 0, block.getNumSamples(), 2.0f);
    }
};

struct AudioEntry : ::testing::Test
{
    TempFolders folders;
    juce::MidiBuffer midi;
};

TEST_F (AudioEntry, HostBlocksReachTheChainInPreparedSizes)
{
    struct Case
    {
        int prepared, hostBlock;
        std::vector<int> expected;
    };
    for (const auto& c : { Case { 256, 1000, { 256, 256, 256, 232 } }, Case { 256, 256, { 256 } },
                           Case { 256, 100, { 100 } }, Case { 1, 3, { 1, 1, 1 } },
                           Case { 1 << 20, 20000, { 8192, 8192, 3616 } } })
    {
        RecordingProcessor p;
        p.prepareToPlay (48000.0, c.prepared);
        juce::AudioBuffer<float> buffer (2, c.hostBlock);
        buffer.clear();
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.sizes, c.expected) << c.prepared << " / " << c.hostBlock;
    }
}

TEST_F (AudioEntry, BeforePreparationTheBufferIsLeftUnchangedAndTheChainNeverRuns)
{
    RecordingProcessor p;
    juce::AudioBuffer<float> buffer (2, 4096);
    for (int i = 0; i < 4096; ++i)
        buffer.setSample (0, i, 0.25f), buffer.setSample (1, i, -0.5f);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.sizes.empty());
    EXPECT_EQ (buffer.getSample (0, 4095), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 0), -0.5f);
}

TEST_F (AudioEntry, MonoHostFeedsBothWorkChannelsAndGetsTheFirstBack)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 64);   // stereo buses: two work channels
    ASSERT_EQ (ProcessorProbe (p).audio.workBuffer.getNumChannels(), 2);
    juce::AudioBuffer<float> mono (1, 100);
    for (int i = 0; i < 100; ++i)
        mono.setSample (0, i, 0.1f + 0.001f * static_cast<float> (i));
    p.processBlock (mono, midi);
    ASSERT_EQ (p.sizes, (std::vector<int> { 64, 36 }));
    EXPECT_EQ (p.firstSamples[0], (std::vector<float> { 0.1f, 0.1f }));
    EXPECT_EQ (p.firstSamples[1], (std::vector<float> { 0.1f + 0.064f, 0.1f + 0.064f }));
    EXPECT_FLOAT_EQ (mono.getSample (0, 99), 2.0f * (0.1f + 0.099f));
}

TEST_F (AudioEntry, ChannelLessBlockAdvancesTheTimeBasedStagesOnly)
{
    RecordingProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> none (0, 512);
    p.processBlock (none, midi);
    EXPECT_TRUE (p.sizes.empty());
    EXPECT_EQ (p.fromAudio.silentSamples.load(), 512);
}

TEST_F (AudioEntry, ChannelLessBlocksKeepTheChorusAndEnvelopeFilterMoving)
{
    veldra::AmpProcessor p (veldra::quen::product());
    quen::test::setPlain (p, "chorus", 0.5f);
    quen::test::setPlain (p, "filter_present", 1.0f);
    quen::test::setPlain (p, "filter", 0.8f);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    p.processBlock (block, midi);
    // The envelope amount moves while the host sends blocks without channels: the filter's
    // settings glide there, and the chorus LFO runs on.
    quen::test::setPlain (p, "filter", 0.1f);
    const double phase = p.rack.chorus.lfoPhase();
    const double wet = p.rack.envelope.wetNow(), sensitivity = p.rack.envelope.sensitivityNow();
    juce::AudioBuffer<float> none (0, 512);
    for (int k = 0; k < 20; ++k)
        p.processBlock (none, midi);
    EXPECT_NE (p.rack.chorus.lfoPhase(), phase);
    EXPECT_TRUE (p.rack.envelope.wetNow() != wet || p.rack.envelope.sensitivityNow() != sensitivity);
}

TEST_F (AudioEntry, MidiControllersAndProgramChangesAreRecorded)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 128);
    EXPECT_EQ (p.fromAudio.lastProgramChange.load(), -1);
    for (int cc = 20; cc <= 26; ++cc)
        EXPECT_EQ (p.fromAudio.midiControllers[static_cast<size_t> (cc)].load(), -1);

    midi.addEvent (juce::MidiMessage::controllerEvent (5, 7, 100), 0);
    midi.addEvent (juce::MidiMessage::programChange (3, 12), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 20);
    const auto eventsBefore = midi.getNumEvents();
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.fromAudio.midiControllers[7].load(), 100);
    EXPECT_EQ (p.fromAudio.lastProgramChange.load(), 12);
    EXPECT_EQ (p.fromAudio.midiControllers[60].load(), -1);
    EXPECT_EQ (midi.getNumEvents(), eventsBefore);
}

TEST_F (AudioEntry, NonFiniteParametersNeverReachTheChain)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 64);
    auto* comp = p.parameters.getRawParameterValue ("comp");
    auto* trim = p.parameters.getRawParameterValue ("in_trim");
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    comp->store (0.3f);
    p.processBlock (buffer, midi);                 // 0.3 becomes the last good value
    comp->store (std::numeric_limits<float>::quiet_NaN());
    trim->store (std::numeric_limits<float>::infinity());
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (comp->load(), 0.3f);          // keeps its last finite value
    EXPECT_FLOAT_EQ (trim->load(), 0.0f);          // falls back to its default
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64)));
}

// A host that sends a parameter a NaN (or is handed "nan" in its text field) reads back, shows
// and saves the value the guard plays in its place, from the next timer tick: a number, never
// "nan". Each kind of parameter, with and without a block before the tick.
TEST_F (AudioEntry, AParameterAHostSetsToNoNumberReadsTheValueThatPlays)
{
    struct Case
    {
        const char* id;
        bool blockFirst;
        float expectedPlain;   // the last finite value (kept ones) or the factory default
    };
    for (const auto& c : { Case { "out_trim", false, 0.0f }, Case { "out_trim", true, 0.0f }, Case { "comp", true, 0.3f },
                           Case { "comp", false, 0.75f }, Case { "gate_on", true, 0.0f }, Case { "reverb_on", false, 1.0f },
                           Case { "bypass", false, 0.0f } })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.prepareToPlay (48000.0, 64);
        auto* param = c.id == juce::String ("bypass") ? dynamic_cast<juce::RangedAudioParameter*> (p.getBypassParameter())
                                                      : p.parameters.getParameter (c.id);
        ASSERT_NE (param, nullptr) << c.id;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        if (c.id == juce::String ("comp"))
        {
            param->setValueNotifyingHost (param->convertTo0to1 (0.3f));
            p.processBlock (buffer, midi);   // 0.3 is the last finite value the guard saw
        }
        param->setValueNotifyingHost (param->getValueForText ("nan"));
        if (! std::isnan (param->getValue()))
            param->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE (std::isnan (param->getValue())) << c.id;
        if (c.blockFirst)
            p.processBlock (buffer, midi);
        p.timerCallback();
        const auto what = juce::String (c.id) + (c.blockFirst ? " after a block" : " before any block");
        ASSERT_TRUE (std::isfinite (param->getValue())) << what;
        EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), c.expectedPlain, 1e-6f) << what;
        EXPECT_NE (param->getCurrentValueAsText(), "nan") << what;
        if (auto* raw = p.parameters.getRawParameterValue (c.id))
        {
            EXPECT_NEAR (raw->load(), c.expectedPlain, 1e-6f) << what << ": the sound and the host's value agree";
        }
    }
}

// Rates no audio has still prepare: the cabinet stays out as at any rate it is not prepared
// for, and the chain plays finite samples (at 10^15 Hz the cabinet's impulse was converted to
// the rate and its lead and length overflowed).
TEST_F (AudioEntry, AnAbsurdRatePreparesWithTheCabinetOutAndPlaysFiniteSamples)
{
    for (const double rate : { 3.1e6, 1.0e15, 1.0e300 })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.prepareToPlay (rate, 64);
        EXPECT_FALSE (ProcessorProbe (p).audio.preparation.cabReady) << rate;
        juce::AudioBuffer<float> buffer (2, 200);
        for (int k = 0; k < 10; ++k)
        {
            for (int i = 0; i < 200; ++i)
                buffer.setSample (0, i, 0.3f * std::sin (0.05f * (float) i)), buffer.setSample (1, i, buffer.getSample (0, i));
            p.processBlock (buffer, midi);
            p.timerCallback();
        }
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 200; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
        EXPECT_TRUE (finite) << rate;
    }
}

// Past 3 MHz the chain is not prepared and the host's audio passes through untouched: the banner
// says so, naming the rate, and a bounce or the offline host waits for no capture or cabinet
// (they waited out their whole bounds for what never comes, and the banner then blamed a
// bounce that began too early). At 3 MHz the chain runs and nothing is said of the rate.
TEST_F (AudioEntry, ARatePastTheChainIsToldPassesThroughAndIsWaitedForByNothing)
{
    struct Case { double rate; const char* named; };
    const Case cases[] { { 3.0e6, nullptr }, { 3.1e6, "3100000 Hz" }, { 1.0e300, "1e+300 Hz" },
                         { std::numeric_limits<double>::infinity(), "an infinite rate" } };
    for (const auto& c : cases)
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.setNonRealtime (true);
        p.prepareToPlay (c.rate, 256);
        juce::AudioBuffer<float> buffer (2, 256), input (2, 256);
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i));
        buffer.makeCopyOf (input);
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        const auto ready = veldra::awaitReady (p, 20.0);
        const double waited = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        p.timerCallback();
        const auto banner = p.missingFileText();
        if (c.named == nullptr)
        {
            EXPECT_TRUE (ready.all()) << c.rate;
            EXPECT_FALSE (banner.contains ("3 MHz")) << banner;
            continue;
        }
        EXPECT_LT (waited, 1.0) << c.rate;
        EXPECT_FALSE (ready.amplifier || ready.cabinet) << c.rate;
        EXPECT_TRUE (banner.contains (c.named) && banner.contains ("passes through it untouched")) << banner;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << c.rate << " at " << i;
    }
}

TEST_F (AudioEntry, ProcessBlockNeitherAllocatesNorLocks)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 256);
    // The whole chain as built: the factory capture installed, the cabinet committed.
    ASSERT_FALSE (p.deviceLibrary.empty()) << "the shipped factory device was not found";
    ASSERT_TRUE (quen::test::warmAmplifier (p));
    ASSERT_GT (ProcessorProbe (p).rigBlock.loadsTaken, 0);
    ASSERT_TRUE (ProcessorProbe (p).rigBlock.rig.failedModels.empty());
    p.timerCallback();
    juce::AudioBuffer<float> stereo (2, 1000), mono (1, 300), none (0, 512);
    stereo.clear();
    mono.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    p.processBlock (stereo, midi);   // first touch outside the guard
    quen::test::RealtimeGuard guard;
    for (int i = 0; i < 10; ++i)
    {
        p.processBlock (stereo, midi);
        p.processBlock (mono, midi);
        p.processBlock (none, midi);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.frees(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST (HostFigures, TailIsKeptBetweenEightAndThirtySeconds)
{
    struct Case
    {
        double delay, reverb, cab, expected;
    };
    for (const auto& c : { Case { 0, 0, 0.5, 8.0 }, Case { 5, 5, 0.5, 10.67101265341043473 }, Case { 20, 15, 0, 30.0 },
                           Case { 1'000'000, 0, 0, 30.0 } })
        EXPECT_DOUBLE_EQ (veldra::prep::tailSeconds (c.delay, c.reverb, c.cab, true), c.expected) << c.delay;
}

TEST (HostFigures, PreparationSizesFollowTheRate)
{
    struct Case
    {
        double rate;
        int lookAhead, cabMax, alignment;
    };
    for (const auto& c : { Case { 48000, 48, 240000, 65 }, Case { 8000, 8, 40000, 38 }, Case { 96000, 96, 480000, 97 },
                           Case { 1000, 2, 5000, 34 } })
    {
        EXPECT_EQ (veldra::prep::limiterLookAhead (c.rate), c.lookAhead) << c.rate;
        EXPECT_EQ (veldra::prep::cabConvolverMaxSamples (c.rate), c.cabMax) << c.rate;
        EXPECT_EQ (veldra::prep::alignmentDelaySamples (c.rate), c.alignment) << c.rate;
    }
}

// The amplifier equaliser follows its parameters from the next block on, without allocating;
// the bass chain keeps its cut filters and third band off whatever the parameters say.
TEST_F (AudioEntry, AmpEqualiserFollowsItsParametersEachBlock)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> stereo (2, 128);
    stereo.clear();
    p.processBlock (stereo, midi);
    EXPECT_EQ (p.rack.preampEq.settings.loDb, 0.0);

    quen::test::setPlain (p, "preamp_eq_lo_db", 12.0f);
    quen::test::setPlain (p, "preamp_eq_b1_hz", 800.0f);
    quen::test::setPlain (p, "preamp_eq_hpf_on", 1.0f);
    quen::test::setPlain (p, "preamp_eq_b3_on", 1.0f);
    {
        quen::test::RealtimeGuard guard;
        p.processBlock (stereo, midi);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
    const auto& s = p.rack.preampEq.settings;
    EXPECT_NEAR (s.loDb, 12.0, 1e-6);
    EXPECT_NEAR (s.band[0].hz, 800.0, 1e-3);
    EXPECT_FALSE (s.hpOn);
    EXPECT_FALSE (s.band3On);
    EXPECT_TRUE (p.rack.preampEq.sectionOn[veldra::dsp::PreampEq::lowShelfSlot]);

    p.prepareToPlay (44100.0, 128);   // a new preparation keeps the parameters' design
    EXPECT_NEAR (p.rack.preampEq.settings.loDb, 12.0, 1e-6);
    EXPECT_EQ (veldra::AmpProcessor::preampEqBandId (0, "_db"), "preamp_eq_b1_db");
}

TEST_F (AudioEntry, TailFollowsTheDelayAndStaysWithinItsBounds)
{
    veldra::AmpProcessor p (veldra::quen::product());
    quen::test::setPlain (p, "delay_repeats", 0.0f);
    p.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);   // short tails: the floor
    quen::test::setPlain (p, "delay_repeats", 100.0f);   // feedback that never dies away
    p.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 30.0);  // the cap
}

TEST_F (AudioEntry, PreparingWithNoRateAndNoBlockPreparesForOneSample)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (0.0, 0);
    EXPECT_EQ (ProcessorProbe (p).audio.preparedBlockSize, 1);
    EXPECT_FALSE (ProcessorProbe (p).audio.preparation.cabReady);
    EXPECT_FALSE (ProcessorProbe (p).audio.limiterReady);
    EXPECT_EQ (p.getLatencySamples(), 0);
    // The preparation empties the cabinet and its engine sync loads it again: the channel's drawn
    // cabinet when its render has come, else one silent sample while it renders (the raw
    // amplifier is never heard).
    EXPECT_TRUE (ProcessorProbe (p).impulse.cabSlot.ready);
    if (p.toAudio.cabAwaitingRender.load())
        EXPECT_EQ (ProcessorProbe (p).impulse.cabSlot.ir, std::vector<float> { 0.0f });
    else
        EXPECT_GT (ProcessorProbe (p).impulse.cabSlot.ir.size(), 1000u);
    // With no rate the load figures and their history stay where they are; only the CPU load moves.
    const auto& load = p.chain.context.load;
    juce::AudioBuffer<float> block (2, 1);
    for (int k = 0; k < 3000; ++k)
    {
        block.clear();
        p.processBlock (block, midi);
    }
    for (int s = 0; s < veldra::numLoadSlots; ++s)
        EXPECT_EQ (load.mean[(size_t) s].load(), 0.0f) << "slot " << s;
    EXPECT_EQ (load.historyIndex.load(), 0);
    EXPECT_EQ (load.overruns.load(), 0);
    EXPECT_GT (load.cpuLoad.load(), 0.0f);

    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (ProcessorProbe (p).audio.preparation.lookAhead, 48);
    EXPECT_EQ (ProcessorProbe (p).audio.preparation.cabMaxSamples, 240000);
    EXPECT_EQ (ProcessorProbe (p).audio.preparation.cabPartition, 2400);
    EXPECT_GE (p.getTailLengthSeconds(), 8.0);
}

TEST_F (AudioEntry, BusLayoutsNeedMatchingMonoOrStereo)
{
    veldra::AmpProcessor p (veldra::quen::product());
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        std::vector<juce::AudioChannelSet> in, out;
        bool ok;
    };
    for (const auto& c : { Case { { mono }, { mono }, true }, Case { { stereo }, { stereo }, true },
                           Case { { mono }, { stereo }, false }, Case { { stereo }, { mono }, false },
                           Case { {}, { stereo }, false },
                           Case { { juce::AudioChannelSet::create5point1() }, { juce::AudioChannelSet::create5point1() }, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& s : c.in)
            layout.inputBuses.add (s);
        for (auto& s : c.out)
            layout.outputBuses.add (s);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.ok) << layout.getMainInputChannelSet().getDescription();
    }
}

TEST_F (AudioEntry, BassLayoutChangesLeaveStereoModeWhereItIs)
{
    veldra::AmpProcessor p (veldra::quen::product());
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    EXPECT_EQ (p.parameters.getRawParameterValue ("stereo_mode")->load(), 0.0f);
    quen::test::setPlain (p, "stereo_mode", 2.0f);
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    EXPECT_EQ (p.parameters.getRawParameterValue ("stereo_mode")->load(), 2.0f);
}

TEST_F (AudioEntry, StandaloneHostsGetTheAppLink)
{
    for (auto [type, medium] : { std::pair { juce::AudioProcessor::wrapperType_Standalone, "utm_medium=app" },
                                 { juce::AudioProcessor::wrapperType_VST3, "utm_medium=plugin" } })
    {
        veldra::forceWrapperType (type);
        veldra::AmpProcessor p (veldra::quen::product());
        EXPECT_TRUE (p.updateChecker->query().releasePage.endsWith (medium)) << p.updateChecker->query().releasePage;
        EXPECT_EQ (p.parameters.getRawParameterValue ("stereo_mode")->load(), 0.0f);   // bass: Mono everywhere
    }
    veldra::forceWrapperType (std::nullopt);
}

TEST_F (AudioEntry, HostCallbacksAnswerConstants)
{
    veldra::AmpProcessor p (veldra::quen::product());
    EXPECT_EQ (p.getName(), "Quenmar Bass");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_EQ (p.getBypassParameter(), p.bypassParameter);
    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (3), "");
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_NE (editor, nullptr);
}
} // namespace

TEST_F (AudioEntry, AShortBypassWireIsWrittenToTheLoggerOnce)
{
    struct Lines final : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    } logger;
    veldra::AmpProcessor p (veldra::quen::product());
    quen::test::setPlain (p, "preamp_on", 0.0f);   // bypassed: the wire carries the capture latency
    p.prepareToPlay (48000.0, 32);
    juce::Logger::setCurrentLogger (&logger);

    // A capture with a longer latency than the wire lands on side 1 between two sizings.
    chain_test::DelayCapture longer (300, 1.0f);
    longer.prepare (48000.0, 32, 2);
    auto* before = ProcessorProbe (p).rigBlock.player.exchangeSide (1, &longer);
    juce::AudioBuffer<float> block (2, 32);
    for (int k = 0; k < 3; ++k)
    {
        block.clear();
        p.processBlock (block, midi);
        ProcessorProbe (p).rigBlock.onCaptureLoaded();
    }
    ProcessorProbe (p).rigBlock.player.exchangeSide (1, before);
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_EQ (logger.lines.size(), 1);
    EXPECT_TRUE (logger.lines[0].contains ("asked for 300")) << logger.lines[0];
}

// A parked capture is brought up to date in one burst of about 3 ms when it is heard again:
// the processor parks only where that fits the block's budget (offline, or live blocks of 256
// samples or more); a shorter live block runs both captures every block.
TEST_F (AudioEntry, SilentCapturesAreParkedOnlyWhereTheirCatchUpFitsTheBlock)
{
    struct Case { bool offline; int block; bool parks; };
    for (const auto c : { Case { false, 64, false }, Case { false, 128, false }, Case { false, 256, true },
                          Case { false, 1024, true }, Case { true, 64, true } })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.setNonRealtime (c.offline);
        p.prepareToPlay (48000.0, c.block);
        EXPECT_EQ (ProcessorProbe (p).rigBlock.player.skipSilentSides, c.parks) << c.offline << " " << c.block;
    }
}

