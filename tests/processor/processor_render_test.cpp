// The offline host end to end: a demo loop through the whole processor, and the bypass render
// that must give back the input once the reported latency is compensated.
#include "ProcessorFixture.h"

#include "processor/OfflineHost.h"

#include <array>
#include <random>

namespace
{
using quen::test::TempFolders;

std::vector<float> bassLine (int samples, double rate)
{
    std::vector<float> out (static_cast<size_t> (samples));
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double f = (i / 11025) % 2 == 0 ? 55.0 : 82.41;
        out[static_cast<size_t> (i)] = static_cast<float> (0.3 * std::sin (2 * juce::MathConstants<double>::pi * f * t)
                                                           * std::exp (-3.0 * std::fmod (t, 0.25)));
    }
    return out;
}

double rms (const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double> (v) * v;
    return x.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (x.size()));
}

struct Render : ::testing::Test
{
    TempFolders folders;
};

TEST_F (Render, DemoLoopRendersFiniteAndAudible)
{
    const auto& set = veldra::AmpProcessor::demoLoops (true);
    quen::test::writeFile (folders.demoFolder().getChildFile (set.files[0]),
                           quen::test::wavBytes (bassLine (44100, 44100.0), 44100.0, 24));
    veldra::RenderRequest request;
    request.demo = 0;
    const auto r = veldra::renderOffline (request);
    ASSERT_EQ (r.output.size(), 2u);
    EXPECT_EQ (r.output[0].size(), 48000u);   // one second of loop at the 48 kHz host rate
    for (const auto& c : r.output)
    {
        for (float v : c)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_GT (rms (c), 0.05);
    }
    EXPECT_NE (r.loadReport.find ("AMP"), std::string::npos) << r.loadReport;
}

// The host waits for the amplifier's capture before its first block, as a host waits for a
// plug-in to be ready: the render is audible from its first tenth of a second. When the host
// stops waiting early, the processor's own bounce wait still brings the capture in first.
TEST_F (Render, TheAmplifierPlaysFromTheFirstBlockHoweverLongTheHostWaited)
{
    const auto& set = veldra::AmpProcessor::demoLoops (true);
    quen::test::writeFile (folders.demoFolder().getChildFile (set.files[0]),
                           quen::test::wavBytes (bassLine (44100, 44100.0), 44100.0, 24));
    veldra::RenderRequest request;
    request.demo = 0;
    const auto waited = veldra::renderOffline (request);
    EXPECT_EQ (waited.notice, "");
    const std::vector<float> start (waited.output[0].begin(), waited.output[0].begin() + 4800);
    EXPECT_GT (rms (start), 0.05);

    request.readySeconds = 0.0;
    const auto hurried = veldra::renderOffline (request);
    EXPECT_EQ (hurried.notice, "");
    EXPECT_EQ (hurried.latency, waited.latency);
    ASSERT_EQ (hurried.output[0].size(), waited.output[0].size());
    for (size_t i = 0; i < hurried.output[0].size(); ++i)
        ASSERT_NEAR (hurried.output[0][i], waited.output[0][i], 1e-6) << "sample " << i;
}

// The offline host waits for the drawn cabinet as it waits for the capture: a fresh render and
// a render restored from the state it saved play the same sound, and so the same samples, from
// the first one (the fresh one used to play its first tenth of a second without the cabinet).
TEST_F (Render, TheCabinetPlaysFromTheFirstSample)
{
    const auto& set = veldra::AmpProcessor::demoLoops (true);
    quen::test::writeFile (folders.demoFolder().getChildFile (set.files[0]),
                           quen::test::wavBytes (bassLine (24000, 48000.0), 48000.0, 24));
    veldra::RenderRequest request;
    request.demo = 0;
    const auto fresh = veldra::renderOffline (request);
    ASSERT_EQ (fresh.notice, "");
    request.state = fresh.state;
    const auto restored = veldra::renderOffline (request);
    ASSERT_EQ (restored.notice, "");
    ASSERT_EQ (fresh.output[0].size(), restored.output[0].size());
    for (size_t i = 0; i < fresh.output[0].size(); ++i)
        ASSERT_EQ (fresh.output[0][i], restored.output[0][i]) << "sample " << i;
}

// The host is told the capture's latency plus the limiter's and the cabinet impulse's lead.
// With the amplifier switched off the dry path is delayed by the same figure, so an impulse
// through the limiter comes out where the host expects it, at 48 kHz (no resampling) and at
// 44.1 kHz (the capture resamples).
TEST_F (Render, ReportedLatencyIsTheCapturesPlusTheLimitersAndAnImpulseLandsOnIt)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.prepareToPlay (rate, 128);
        ASSERT_TRUE (quen::test::warmAmplifier (p)) << rate;
        ASSERT_GT (veldra::ProcessorProbe (p).rigBlock.loadsTaken, 0) << rate;
        p.timerCallback();
        EXPECT_GT (p.rack.limiter.latency(), 0);
        EXPECT_EQ (p.getLatencySamples(), veldra::ProcessorProbe (p).rigBlock.player.latencySamples() + p.rack.limiter.latency()
                                              + veldra::ProcessorProbe (p).impulse.cabStage.dryLead.load())
            << rate;
        if (rate == 44100.0)
        {
            EXPECT_GT (veldra::ProcessorProbe (p).rigBlock.player.latencySamples(), 0);
        }

        veldra::RenderRequest request;
        request.input = { std::vector<float> (6000, 0.0f) };
        request.input[0][2000] = 0.25f;
        request.inputRate = rate;
        request.block = 128;
        request.sets = { { "preamp_on", 0.0f }, { "cab_on", 0.0f }, { "gate_on", 0.0f }, { "comp_on", 0.0f },
                         { "chorus_on", 0.0f }, { "delay_on", 0.0f }, { "reverb_on", 0.0f }, { "octave_on", 0.0f },
                         { "filter_on", 0.0f }, { "bass_hpf_on", 0.0f }, { "bass_lpf_on", 0.0f } };
        const auto r = veldra::renderOffline (request);
        EXPECT_EQ (r.latency, p.getLatencySamples()) << rate;
        const auto& out = r.output[0];
        const auto peak = std::max_element (out.begin(), out.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); });
        EXPECT_EQ (peak - out.begin(), 2000) << rate;
        EXPECT_GT (std::abs (*peak), 0.15f) << rate;   // the limiter's filter spreads it a little
    }
}

// Where a pulse comes out, in 48 kHz samples, against where it went in: the lag of the largest
// cross-correlation within 40 samples, to a fraction of a sample by a parabola through its peak.
double lagOf (const std::vector<float>& in, const std::vector<float>& out)
{
    const int n = static_cast<int> (std::min (in.size(), out.size()));
    std::array<double, 81> c {};
    int best = 0;
    for (int lag = -40; lag <= 40; ++lag)
    {
        double sum = 0.0;
        for (int i = 1000; i < n - 1000; ++i)
            sum += static_cast<double> (in[static_cast<size_t> (i)]) * out[static_cast<size_t> (i + lag)];
        c[static_cast<size_t> (lag + 40)] = sum;
        if (sum > c[static_cast<size_t> (best + 40)])
            best = lag;
    }
    if (best == -40 || best == 40)
        return best;
    const double y0 = c[static_cast<size_t> (best + 39)], y1 = c[static_cast<size_t> (best + 40)], y2 = c[static_cast<size_t> (best + 41)];
    return best + 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
}

// The latency the host is told is the delay the chain has, at every rate and either way the
// cabinet is switched: compensated by it, a band-limited pulse comes out where it went in with
// the cabinet off and through the host's bypass, and with the cabinet on where its 48 kHz
// impulse puts it at 48 kHz, also at 44.1 and 96 kHz (where the impulse is converted and its
// kernel's ringing ahead starts it late: 7 and 16 samples were left out of the figure).
TEST_F (Render, ThePulseLandsWhereTheReportedLatencyPutsItAtEveryRateWithTheCabinetOnOrOff)
{
    std::vector<float> pulse (48000, 0.0f);
    for (const int at : { 12000, 30000 })
        for (int i = -200; i <= 200; ++i)
        {
            const double x = 2.0 * juce::MathConstants<double>::pi * 3000.0 * i / 48000.0;
            const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / 200.0);
            pulse[static_cast<size_t> (at + i)] += static_cast<float> (0.1 * window * (i == 0 ? 1.0 : std::sin (x) / x));
        }
    struct Case { const char* name; bool cabOn, bypass; };
    const Case cases[] = { { "cabinet on", true, false }, { "cabinet off", false, false }, { "host bypass", true, true } };
    double cabinetAt48k = 0.0;
    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        int cabinetOnLatency = -1;
        for (const auto& c : cases)
        {
            veldra::RenderRequest request;
            request.input = { pulse };
            request.inputRate = 48000.0;
            request.rate = rate;
            request.bypass = c.bypass;
            request.sets = { { "preamp_on", 0.0f }, { "cab_on", c.cabOn ? 1.0f : 0.0f }, { "gate_on", 0.0f }, { "comp_on", 0.0f },
                             { "chorus_on", 0.0f }, { "delay_on", 0.0f }, { "reverb_on", 0.0f }, { "octave_on", 0.0f },
                             { "filter_on", 0.0f }, { "bass_hpf_on", 0.0f }, { "bass_lpf_on", 0.0f } };
            const auto r = veldra::renderOffline (request);
            const auto what = juce::String (c.name) + " at " + juce::String (rate);
            ASSERT_EQ (r.notice, "") << what;
            const auto out = rate == 48000.0 ? r.output[0] : veldra::resampleChannel (r.output[0], rate, 48000.0);
            const double lag = lagOf (pulse, out);
            if (c.cabOn && ! c.bypass)
            {
                cabinetOnLatency = r.latency;
                if (rate == 48000.0)
                    cabinetAt48k = lag;
                EXPECT_NEAR (lag, cabinetAt48k, 0.05) << what;
            }
            else
            {
                EXPECT_NEAR (lag, 0.0, 0.05) << what;
                EXPECT_EQ (r.latency, cabinetOnLatency) << what << ": the cabinet's switch leaves the latency as it was";
            }
        }
    }
}

// An input at another rate is converted before it is played: a bypassed render of a 48 kHz
// file at 44.1 or 96 kHz is the same sound, a tone keeping its level within 0.001 dB and its
// phase (time stays aligned with the input) within 0.05 degrees, up to 16 kHz.
TEST_F (Render, AnInputAtAnotherRateIsConvertedWithoutLossOrDelay)
{
    struct Tone { double hz, phase; };
    const Tone tones[] = { { 100.0, 0.3 }, { 1000.0, 1.1 }, { 8000.0, 2.0 }, { 16000.0, 0.7 } };
    std::vector<float> in (24000);
    for (size_t i = 0; i < in.size(); ++i)
        for (const auto& t : tones)
            in[i] += (float) (0.1 * std::sin (2.0 * M_PI * t.hz * (double) i / 48000.0 + t.phase));
    for (const double rate : { 44100.0, 96000.0 })
    {
        veldra::RenderRequest request;
        request.input = { in };
        request.inputRate = 48000.0;
        request.rate = rate;
        request.bypass = true;
        const auto r = veldra::renderOffline (request);
        const auto& out = r.output[0];
        ASSERT_EQ (out.size(), (size_t) std::ceil ((double) in.size() * rate / 48000.0)) << rate;
        // Each tone's amplitude and phase over the middle of the render, by correlation.
        const size_t from = out.size() / 4, to = 3 * out.size() / 4;
        for (const auto& t : tones)
        {
            double re = 0.0, im = 0.0;
            for (size_t i = from; i < to; ++i)
            {
                const double w = 2.0 * M_PI * t.hz * (double) i / rate;
                re += out[i] * std::sin (w + t.phase);
                im += out[i] * std::cos (w + t.phase);
            }
            const double amplitude = 2.0 * std::hypot (re, im) / (double) (to - from);
            EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.1), 0.0, 0.001) << t.hz << " Hz at " << rate;
            EXPECT_NEAR (std::atan2 (im, re) * 180.0 / M_PI, 0.0, 0.05) << t.hz << " Hz at " << rate;
        }
    }
}

TEST_F (Render, BypassRenderEqualsTheInputOnceLatencyIsCompensated)
{
    veldra::RenderRequest request;
    request.input = { bassLine (30000, 48000.0), bassLine (30000, 48000.0) };
    for (auto& v : request.input[1])
        v *= -0.5f;
    request.inputRate = 48000.0;
    request.block = 100;
    request.bypass = true;
    request.sets = { { "out_trim", -12.0f }, { "cab_on", 0.0f }, { "preamp_on", 0.0f } };
    const auto bypassed = veldra::renderOffline (request);
    ASSERT_EQ (bypassed.output.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ (bypassed.output[c].size(), request.input[c].size());
        for (size_t i = 0; i < request.input[c].size(); i += 7)
            ASSERT_NEAR (bypassed.output[c][i], request.input[c][i], 1e-6f) << c << ":" << i;
    }

    // At 44.1 kHz the capture resamples and the host is told a latency; the bypass render is
    // still the input once that latency is compensated.
    veldra::RenderRequest resampled;
    resampled.input = { bassLine (30000, 44100.0) };
    resampled.inputRate = 44100.0;
    resampled.bypass = true;
    const auto r44 = veldra::renderOffline (resampled);
    EXPECT_GT (r44.latency, 0);
    ASSERT_EQ (r44.output[0].size(), resampled.input[0].size());
    for (size_t i = 0; i < resampled.input[0].size(); i += 7)
        ASSERT_NEAR (r44.output[0][i], resampled.input[0][i], 1e-6f) << i;

    // The same request played (not bypassed) follows the trim, and its saved state carries it.
    request.bypass = false;
    const auto played = veldra::renderOffline (request);
    auto unityRequest = request;
    unityRequest.sets = { { "out_trim", 0.0f }, { "cab_on", 0.0f }, { "preamp_on", 0.0f } };
    const auto unity = veldra::renderOffline (unityRequest);
    EXPECT_NEAR (rms (played.output[0]) / rms (unity.output[0]), std::pow (10.0, -12.0 / 20.0), 1e-3);
    veldra::RenderRequest again;
    again.input = request.input;
    again.state = played.state;
    const auto restored = veldra::renderOffline (again);
    EXPECT_NEAR (rms (restored.output[0]), rms (played.output[0]), 1e-7);
}

// A caller given the output as it grows gets every frame once, in order, where its calls say:
// frames it takes leave the result, frames it declines come again with the next ones, and what
// it never took is the result's output. Every way, the frames are those of a render without it.
TEST_F (Render, FramesTakenWhileRenderingAreTheOutputInOrder)
{
    veldra::RenderRequest request;
    request.input = { bassLine (30000, 48000.0), bassLine (30000, 48000.0) };
    request.inputRate = 48000.0;
    request.block = 100;
    const auto whole = veldra::renderOffline (request);
    ASSERT_EQ (whole.frames, 30000u);

    // Which calls take: every one, every third one, none.
    for (const int takeEvery : { 1, 3, 0 })
    {
        std::vector<std::vector<float>> got (2);
        int calls = 0;
        request.whileRendering = [&] (const std::vector<std::vector<float>>& frames, size_t first, size_t length, double rate) {
            EXPECT_EQ (first, got[0].size());
            EXPECT_EQ (length, 30000u);
            EXPECT_EQ (rate, 48000.0);
            const bool take = takeEvery > 0 && ++calls % takeEvery == 0;
            for (size_t c = 0; take && c < 2; ++c)
                got[c].insert (got[c].end(), frames[c].begin(), frames[c].end());
            return take;
        };
        const auto r = veldra::renderOffline (request);
        EXPECT_EQ (r.frames, 30000u) << takeEvery;
        if (takeEvery == 1)
        {
            EXPECT_TRUE (r.output[0].empty());
        }
        for (size_t c = 0; c < 2; ++c)
        {
            got[c].insert (got[c].end(), r.output[c].begin(), r.output[c].end());
            EXPECT_EQ (got[c], whole.output[c]) << "channel " << c << ", taking every " << takeEvery << " calls";
        }
    }
}

// An input handed over late (read while the processor is prepared) renders as the same input
// given at once, at the host rate and resampled; what its reading throws reaches the caller.
TEST_F (Render, AnInputGivenLaterRendersAsOneGivenAtOnce)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        veldra::RenderRequest request;
        request.input = { bassLine (12000, 48000.0), bassLine (12000, 48000.0) };
        request.inputRate = 48000.0;
        request.rate = rate;
        const auto atOnce = veldra::renderOffline (request);
        auto later = request;
        later.input.clear();
        later.inputChannels = 2;
        int calls = 0;
        later.inputLater = [&] { ++calls; return request.input; };
        const auto r = veldra::renderOffline (later);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (r.output, atOnce.output) << rate;
    }
    veldra::RenderRequest failing;
    failing.inputChannels = 1;
    failing.inputLater = []() -> std::vector<std::vector<float>> { throw std::runtime_error ("the audio data could not be read"); };
    EXPECT_THROW (veldra::renderOffline (failing), std::runtime_error);
}

TEST_F (Render, BadRequestsAreRefusedWithTheirReason)
{
    veldra::RenderRequest unknown;
    unknown.input = { std::vector<float> (100) };
    unknown.sets = { { "no_such_knob", 1.0f } };
    EXPECT_THROW (veldra::renderOffline (unknown), veldra::RenderError);

    // Channels of different lengths: the shorter would be read past its end.
    veldra::RenderRequest ragged;
    ragged.input = { std::vector<float> (300), std::vector<float> (100) };
    try
    {
        veldra::renderOffline (ragged);
        FAIL();
    }
    catch (const veldra::RenderError& e)
    {
        EXPECT_EQ (e.kind, veldra::RenderError::Kind::input);
        EXPECT_STREQ (e.what(), "the input's channels differ in length");
    }

    quen::test::writeFile (folders.demoFolder().getChildFile ("deep-space-is-my-home.wav"), juce::MemoryBlock ("junk", 4));
    veldra::RenderRequest missingDemo;
    missingDemo.demo = 3;
    try
    {
        veldra::renderOffline (missingDemo);
        FAIL();
    }
    catch (const veldra::RenderError& e)
    {
        EXPECT_EQ (e.kind, veldra::RenderError::Kind::input);
        EXPECT_NE (std::string (e.what()).find ("deep-space-is-my-home.wav"), std::string::npos) << e.what();
    }
}
} // namespace

// The gain knob moves the amplifier's rig: snapped to the captured values (the knob steps
// between captures), the side the rig player blends towards plays the nearest capture.
TEST_F (Render, TheGainKnobChoosesTheFactoryRigsNearestCapture)
{
    veldra::AmpProcessor p (veldra::quen::product());
    ASSERT_FALSE (p.deviceLibrary.empty()) << "the shipped factory device was not found";
    p.prepareToPlay (48000.0, 256);
    const auto& rig = veldra::ProcessorProbe (p).rigBlock.rig;
    ASSERT_TRUE (rig.loaded);
    struct Case
    {
        float gain;
        const char* file;
    };
    for (const auto& c : { Case { 1.0f, "gain-2.namz" }, Case { 6.4f, "gain-5.namz" }, Case { 7.0f, "gain-8.namz" },
                           Case { 10.0f, "gain-8.namz" }, Case { 3.0f, "gain-2.namz" } })
    {
        quen::test::setPlain (p, "preamp_gain", c.gain);
        p.syncEngine();
        const int side = rig.slotMixOut < 0.5f ? 0 : 1;
        const int capture = rig.slotCapture[side];
        ASSERT_GE (capture, 0) << c.gain;
        EXPECT_EQ (rig.stage.captures.files[static_cast<size_t> (capture)].file, c.file) << c.gain;
    }
}

// The Gain knob resting on a capture runs that capture alone; a move to the next capture, which
// fades over to the side that was silent, must sound exactly as when the silent side runs on
// every block, through the whole processor with the factory rig (mono front, clean blend, level
// compensation).
namespace
{
std::vector<float> playAcrossAGainMove (bool skipSilentSides, int& loads, int& crossfading)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 128);
    veldra::ProcessorProbe (p).rigBlock.player.skipSilentSides = skipSilentSides;
    quen::test::setPlain (p, "preamp_gain", 5.0f);
    // As the offline host waits: captures, fits and cabinet done, the rest of the chain untouched.
    EXPECT_TRUE (veldra::awaitReady (p, 20.0).all());
    loads = veldra::ProcessorProbe (p).rigBlock.loadsTaken;

    const auto line = bassLine (48000 * 3, 48000.0);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 128);
    juce::MidiBuffer midi;
    for (int k = 0; k * 128 < (int) line.size(); ++k)
    {
        if (k == 120)
            quen::test::setPlain (p, "preamp_gain", 7.0f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n (line.begin() + k * 128, 128, buffer.getWritePointer (c));
        p.processBlock (buffer, midi);
        const float position = veldra::ProcessorProbe (p).rigBlock.player.positionOut.load();
        crossfading += position > 0.0f && position < 1.0f ? 1 : 0;
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 128);
        if (k % 12 == 0)
            p.timerCallback();
    }
    loads = veldra::ProcessorProbe (p).rigBlock.loadsTaken - loads;
    return out;
}
} // namespace

TEST_F (Render, AGainMoveOffACaptureSoundsAsWhenBothSidesRunAll)
{
    int loadsAll = 0, loadsSkipped = 0, fadesAll = 0, fadesSkipped = 0;
    const auto all = playAcrossAGainMove (false, loadsAll, fadesAll);
    const auto skipped = playAcrossAGainMove (true, loadsSkipped, fadesSkipped);
    EXPECT_EQ (loadsAll, 0);   // the move goes to the other capture already loaded
    EXPECT_EQ (loadsSkipped, 0);
    EXPECT_EQ (fadesAll, 3);   // three sub-blocks between the two ends of the crossfade
    EXPECT_EQ (fadesSkipped, 3);
    ASSERT_EQ (all.size(), skipped.size());
    double peak = 0.0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        ASSERT_EQ (all[i], skipped[i]) << "sample " << i;
        peak = std::max (peak, (double) std::abs (all[i]));
    }
    EXPECT_GT (peak, 0.05);
}

// An offline render gives the same samples however long the captures took to arrive. The two
// sides' captures load one after the other, so the side installed first runs as many silent
// pre-roll blocks as the other takes to load; here one processor runs a few more of them
// before the amplifier is ready than the other. A capture that resamples (44.1 and 88.2 kHz
// with 128-sample blocks are no whole number of model-rate periods) must not carry that count
// into the render; at 48 kHz it never could.
namespace
{
std::vector<float> renderAfterIdleBlocks (double rate, int idleBlocks)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.setNonRealtime (true);
    p.prepareToPlay (rate, 128);
    EXPECT_TRUE (veldra::awaitReady (p, 20.0).all()) << rate;
    auto& player = veldra::ProcessorProbe (p).rigBlock.player;
    std::vector<std::vector<float>> silence (static_cast<size_t> (player.channels),
                                             std::vector<float> (static_cast<size_t> (player.blockSize)));
    std::vector<float*> pointers;
    for (auto& c : silence)
        pointers.push_back (c.data());
    for (int k = 0; k < idleBlocks; ++k)
    {
        for (auto& c : silence)
            std::fill (c.begin(), c.end(), 0.0f);
        player.process (pointers.data(), static_cast<int> (pointers.size()), player.blockSize);
    }
    // The host's wait ends here for both processors, at a different count of idle blocks.
    EXPECT_TRUE (veldra::awaitReady (p, 20.0).all()) << rate;

    const auto line = bassLine (static_cast<int> (rate / 4), rate);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 128);
    juce::MidiBuffer midi;
    for (size_t at = 0; at + 128 <= line.size(); at += 128)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n (line.begin() + static_cast<std::ptrdiff_t> (at), 128, buffer.getWritePointer (c));
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 128);
    }
    return out;
}
} // namespace

TEST_F (Render, TheSamplesDoNotDependOnHowLongTheCapturesTookToArrive)
{
    for (const double rate : { 44100.0, 88200.0, 48000.0 })
    {
        const auto prompt = renderAfterIdleBlocks (rate, 0);
        const auto late = renderAfterIdleBlocks (rate, 5);
        ASSERT_EQ (prompt.size(), late.size()) << rate;
        double peak = 0.0;
        for (size_t i = 0; i < prompt.size(); ++i)
        {
            ASSERT_EQ (prompt[i], late[i]) << rate << " Hz, sample " << i;
            peak = std::max (peak, (double) std::abs (prompt[i]));
        }
        EXPECT_GT (peak, 0.05) << rate;
    }
}

// A render's samples do not depend on the host's block size, also where the capture resamples
// (44.1 and 96 kHz): the silence the captures are run on after their restart, before the first
// block, is as long whatever the block, and the resamplers read as they would in one call. The
// same holds with the delay and the reverb mixed in (their inserts open by the sample after a
// reset) and with the output muted for the tuner from the start (silent from its first sample).
TEST_F (Render, TheSamplesDoNotDependOnTheHostsBlockSize)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, float>> sets;
        bool silent;
    };
    const Case cases[] = {
        { "as the channel starts", {}, false },
        { "delay and reverb mixed in", { { "delay_present", 1.0f }, { "delay_sync", 0.0f }, { "delay_time_ms", 30.0f }, { "delay_mix", 40.0f },
                                          { "reverb_mix", 35.0f }, { "reverb_type", 5.0f } }, false },
        { "muted for the tuner", { { "tuner_mute", 1.0f } }, true },
    };
    for (const auto& c : cases)
        for (const double rate : { 44100.0, 96000.0, 48000.0 })
        {
            veldra::RenderRequest request;
            request.input = { bassLine (static_cast<int> (rate / 5), rate) };
            request.inputRate = rate;
            request.sets = c.sets;
            std::vector<std::vector<float>> renders;
            const int blocks[] = { 7, 1, 128, 4096 };
            for (const int block : blocks)
            {
                request.block = block;
                renders.push_back (veldra::renderOffline (request).output[0]);
            }
            if (c.silent)
                EXPECT_EQ (rms (renders[0]), 0.0) << c.name << ", " << rate;
            else
                EXPECT_GT (rms (renders[0]), 0.01) << c.name << ", " << rate;
            for (size_t k = 1; k < renders.size(); ++k)
            {
                ASSERT_EQ (renders[k].size(), renders[0].size()) << rate;
                size_t differ = 0;
                for (size_t i = 0; i < renders[0].size(); ++i)
                    differ += renders[k][i] != renders[0][i];
                EXPECT_EQ (differ, 0u) << c.name << ", " << rate << " Hz, block " << blocks[k] << " against 7";
            }
        }
}

// A host prepares for its longest block and then hands over blocks of changing lengths, some
// longer than it said (the processor splits those): the demo loop with the delay and the reverb
// mixed in gives, block for block, the samples of the longest blocks throughout.
namespace
{
std::vector<float> playDemoInBlocks (double rate, const std::function<int()>& nextBlock, int frames)
{
    veldra::AmpProcessor p (veldra::quen::product());
    for (const auto& [id, value] : { std::pair { "delay_present", 1.0f }, { "delay_mix", 40.0f }, { "reverb_mix", 35.0f } })
        p.parameters.getParameter (id)->setValueNotifyingHost (p.parameters.getParameter (id)->convertTo0to1 (value));
    p.setNonRealtime (true);
    p.prepareToPlay (rate, 4096);
    EXPECT_TRUE (veldra::awaitReady (p, 20.0).all()) << rate;
    EXPECT_TRUE (p.installDemoLoop (veldra::AmpProcessor::readDemoLoop (veldra::quen::product(), 0)));
    p.toAudio.demoPlaying = true;
    std::vector<float> out (2 * static_cast<size_t> (frames));
    juce::AudioBuffer<float> buffer (2, 3 * 4096);
    juce::MidiBuffer midi;
    for (int at = 0, k = 0; at < frames; ++k)
    {
        const int n = std::min (nextBlock(), frames - at);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c), n, out.begin() + c * frames + at);
        at += n;
        if (k % 16 == 0)
            p.timerCallback();
    }
    return out;
}
} // namespace

TEST_F (Render, BlocksOfChangingLengthGiveTheSamplesOfTheLongestBlocks)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const int frames = static_cast<int> (3 * rate);
        const auto longest = playDemoInBlocks (rate, [] { return 4096; }, frames);
        EXPECT_GT (rms (longest), 0.01) << rate;
        for (const unsigned most : { 4096u, 3 * 4096u })
        {
            std::mt19937 rng (most);
            const auto changing = playDemoInBlocks (rate, [&] { return 1 + static_cast<int> (rng() % most); }, frames);
            size_t differ = 0;
            for (size_t i = 0; i < longest.size(); ++i)
                differ += changing[i] != longest[i];
            EXPECT_EQ (differ, 0u) << rate << " Hz, blocks of 1 to " << most << " samples";
        }
    }
}
