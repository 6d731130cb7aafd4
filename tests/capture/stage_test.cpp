// The capture stage: rate rules, install and promotion, gain, latency, draining, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "NamzFixtures.h"
#include "RealtimeGuard.h"
#include "TestNetworks.h"
#include "capture/NamStage.h"

using namespace quen::test;
using kestrune::nam::NamStage;

namespace
{
bool load (NamStage& stage, const std::string& model, float gainDb = 0.0f)
{
    return stage.loadModelFromMemory (model.data(), model.size(), gainDb);
}

NamStage::PreparedPtr prepareText (const std::string& model, double rate, int block, int channels = 2,
                                   NamStage::Warm warm = NamStage::Warm::Full, float gainDb = 0.0f)
{
    return NamStage::prepareModel (model.data(), model.size(), rate, block, gainDb, channels, warm);
}

// Runs one mono block of a constant and returns the first output sample.
float gainOf (NamStage& stage, bool applyGain = true)
{
    std::vector<float> x (64, 1.0f);
    float* ch[1] = { x.data() };
    EXPECT_TRUE (stage.process (ch, 1, 64, applyGain));
    return x[0];
}
} // namespace

TEST (NamStageRates, RateMatchLatencyAndAcceptance)
{
    struct Case { double host, model, rate; bool resample; int latency; };
    const Case cases[] = {
        { 44100, 48000, 48000, true, 62 }, { 48000, 48000, 48000, false, 0 }, { 88200, 48000, 48000, true, 91 },
        { 96000, 48000, 48000, true, 96 }, { 192000, 48000, 48000, true, 160 }, { 48000.4, 48000, 48000, false, 0 },
        { 96000, -1, 48000, true, 96 }, { 44100, 0, 48000, true, 62 }, { 22050, 48000, 48000, true, 47 },
    };
    for (const auto& c : cases)
    {
        const auto m = NamStage::rateMatch (c.host, c.model);
        EXPECT_EQ (m.modelRate, c.rate) << c.host;
        EXPECT_EQ (m.resample, c.resample) << c.host;
        EXPECT_EQ (m.latency, c.latency) << c.host;
    }
    for (double r : { 48000.5, 48000.0, 47999.5, 0.0, -1.0, std::nan ("") })
        EXPECT_TRUE (NamStage::acceptsModelRate (r)) << r;
    for (double r : { 48000.6, 47999.4, 44100.0, 96000.0 })
        EXPECT_FALSE (NamStage::acceptsModelRate (r)) << r;
    // The bound covers a model at 47999.5 Hz, the lowest rate accepted: a little over 64 samples
    // at 48 kHz (a host just off it resamples such a model), so 65; a little over 96 at 96 kHz.
    EXPECT_EQ (NamStage::maxLatencySamples (48000), 65);
    EXPECT_EQ (NamStage::maxLatencySamples (44100), 62);
    EXPECT_EQ (NamStage::maxLatencySamples (96000), 97);
}

TEST (NamStage, EmptyStageIsTransparentAndRefusesBadCalls)
{
    NamStage stage;
    EXPECT_FALSE (stage.hasModel());
    EXPECT_EQ (stage.latencySamples(), 0);
    EXPECT_EQ (stage.liveNetworks(), 0);
    std::vector<float> a (512, 0.25f), b (512, 0.5f), c (512);
    float* three[3] = { a.data(), b.data(), c.data() };
    EXPECT_TRUE (stage.process (three, 2, 512, true));
    EXPECT_EQ (a[0], 0.25f);
    EXPECT_EQ (b[511], 0.5f);
    EXPECT_FALSE (stage.process (three, 3, 512, true));
    EXPECT_FALSE (stage.process (nullptr, 1, 512, true));
    EXPECT_FALSE (stage.process (three, -1, 512, true));
    EXPECT_FALSE (stage.process (three, 1, -1, true));
    EXPECT_TRUE (stage.process (nullptr, 0, 512, true));
    stage.prepare (48000, 512, 1);
    EXPECT_FALSE (stage.process (three, 2, 512, true));   // more channels than prepared
}

TEST (NamStage, LoudnessSetsTheOutputGain)
{
    struct Case { std::string meta; float gainDb; bool apply; float expected; bool hasLoudness; };
    const Case cases[] = {
        { R"("metadata":{"loudness":-12})", 0.0f, true, std::pow (10.0f, -6.0f / 20.0f), true },
        { R"("metadata":{"loudness":-12})", 3.0f, true, std::pow (10.0f, -3.0f / 20.0f), true },
        { R"("metadata":{"loudness":-12})", 0.0f, false, 1.0f, true },
        { "", 6.0f, true, std::pow (10.0f, 6.0f / 20.0f), false },
        { "", 0.0f, true, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        NamStage stage;
        stage.prepare (48000, 64, 1);
        ASSERT_TRUE (load (stage, gainModel (1.0f, c.meta), c.gainDb));
        EXPECT_NEAR (gainOf (stage, c.apply), c.expected, 1e-6) << c.meta << " " << c.gainDb;
        EXPECT_EQ (stage.modelHasLoudness(), c.hasLoudness);
        EXPECT_EQ (stage.modelLoudness(), c.hasLoudness ? -12.0 : 0.0);
        EXPECT_EQ (stage.latencySamples(), 0);
    }
}

TEST (NamStage, RefusesWhatItCannotRunAndSaysWhy)
{
    struct Case { const char* what; std::string model; const char* why; };
    const Case cases[] = {
        { "44.1 kHz model", gainModel (1.0f, "", 0, 1, "44100"), "its sample rate, 44100 Hz, is not 48 kHz" },
        // Rates no rounding shows: one past any integer, one that rounds to 0, a fraction.
        { "1e300 Hz model", gainModel (1.0f, "", 0, 1, "1e300"), "its sample rate, 1e+300 Hz, is not 48 kHz" },
        { "1e-300 Hz model", gainModel (1.0f, "", 0, 1, "1e-300"), "its sample rate, 1e-300 Hz, is not 48 kHz" },
        { "44100.5 Hz model", gainModel (1.0f, "", 0, 1, "44100.5"), "its sample rate, 44100.5 Hz, is not 48 kHz" },
        { "two outputs", gainModel (1.0f, "", 0, 2), "its network does not take one input to one output" },
        { "not a model", "{\"version\":\"0.5.4\"}", "missing required member" },
        { "not JSON", "garbage", "parse error" },
        { "container that does not decode", "NAMZ\x02", "namz" },
    };
    for (const auto& c : cases)
    {
        std::string why;
        EXPECT_FALSE (NamStage::prepareModel (c.model.data(), c.model.size(), 48000, 64, 0.0f, 2, NamStage::Warm::Full, &why)) << c.what;
        EXPECT_NE (why.find (c.why), std::string::npos) << c.what << ": " << why;
        NamStage stage;
        ASSERT_TRUE (load (stage, gainModel (0.5f)));
        EXPECT_FALSE (load (stage, c.model)) << c.what;
        EXPECT_FLOAT_EQ (gainOf (stage), 0.5f) << c.what;   // the stage keeps what it had
    }
    EXPECT_FALSE (NamStage::prepareModel (std::shared_ptr<const std::vector<std::byte>>(), 48000, 64, 0, 1, NamStage::Warm::Full));
    NamStage stage;
    EXPECT_FALSE (stage.install (nullptr));
}

// Every cut of a real capture container is refused with a reason, and none crashes or runs.
TEST (NamStage, EveryTruncationOfAFactoryContainerIsRefusedWithAReason)
{
    std::ifstream in (QUEN_SOURCE_DIR "/resources/data/Factory/Quenmar Reference Preamp Lite.namz", std::ios::binary);
    const std::string whole { std::istreambuf_iterator<char> (in), {} };
    ASSERT_GT (whole.size(), 1000u);
    ASSERT_TRUE (prepareText (whole, 48000, 64, 1, NamStage::Warm::Quick));
    int silent = 0;
    for (std::size_t n = 0; n < whole.size(); ++n)
    {
        std::string why;
        EXPECT_FALSE (NamStage::prepareModel (whole.data(), n, 48000, 64, 0.0f, 1, NamStage::Warm::Quick, &why)) << n;
        silent += why.empty();
    }
    EXPECT_EQ (silent, 0);
}

TEST (NamStage, ImpulseArrivesAtTheReportedLatency)
{
    // An identity network: the pair of resamplers delays by 32 host samples plus 32 model
    // samples (61.4 host samples at 44.1 kHz), and the host-side one waits the rest of a sample,
    // so an impulse comes out centred exactly the reported whole number of samples late, and the
    // host, which compensates that number, hears it in time.
    struct Case { double host; int latency; };
    for (const Case c : { Case { 44100, 62 }, Case { 88200, 91 }, Case { 96000, 96 }, Case { 22050, 47 }, Case { 192000, 160 } })
        for (const bool fromContainer : { false, true })
        {
            NamStage stage;
            stage.prepare (c.host, 256);
            const std::string text = gainModel (1.0f);
            const Bytes packed = packText (text);
            ASSERT_TRUE (fromContainer ? stage.loadModelFromMemory (packed.data(), packed.size(), 0.0f) : load (stage, text));
            ASSERT_EQ (stage.latencySamples(), c.latency) << c.host;
            EXPECT_EQ (stage.liveNetworks(), 2);

            std::vector<float> left (2048, 0.0f), right (2048, 0.0f);
            left[100] = 1.0f;
            right[300] = 1.0f;
            for (int at = 0; at < 2048; at += 256)
            {
                float* ch[2] = { left.data() + at, right.data() + at };
                ASSERT_TRUE (stage.process (ch, 2, 256, true));
            }
            EXPECT_EQ (std::max_element (left.begin(), left.end()) - left.begin(), 100 + c.latency) << c.host;
            EXPECT_EQ (std::max_element (right.begin(), right.end()) - right.begin(), 300 + c.latency) << c.host;
            // The kernels are symmetric: the impulse's centre of mass is its arrival, to a small
            // fraction of a sample.
            double sum = 0.0, moment = 0.0;
            for (size_t i = 0; i < left.size(); ++i)
            {
                sum += left[i];
                moment += left[i] * (double) i;
            }
            EXPECT_NEAR (moment / sum, 100.0 + c.latency, 0.002) << c.host;
            if (c.host == 44100)
            {
                double energy = 0;
                for (float v : left)
                    energy += double (v) * v;
                // A broadband impulse loses the part of its energy above the kernel's cutoff,
                // 0.99 of the 22.05 kHz Nyquist frequency, and in the transition band below it:
                // about 4 %.
                EXPECT_NEAR (energy, 0.96, 0.01);
            }
        }
}

TEST (NamStage, NetworksRunBoundedChunksAtAnyHostRateAndBlock)
{
    // A host block is n x 48000 / h samples at the model's rate: a host at 100 Hz announcing
    // 4096 samples had each network sized for two million (about 16 GB for the product's
    // captures). The model side runs at most 32768 samples at once, at any rate and block; the
    // chain's sub-blocks (up to 8192) from 22.05 kHz up fit whole, so they run as they did, and
    // the impulse still arrives at the reported latency.
    struct Case { double host; int block; int chunk; };   // chunk 0: cut to fit
    const Case cases[] = {
        { 22050, 8192, 17849 }, { 44100, 8192, 8933 }, { 48000, 8192, 8208 }, { 192000, 8192, 2064 },
        { 100, 4096, 0 }, { 8000, 8192, 0 }, { 1000, 4096, 0 }, { 48000, 1 << 17, 0 },
    };
    for (const auto& c : cases)
    {
        TestGainCounters::longestRun = 0;
        TestGainCounters::largestBuffer = 0;
        NamStage stage;
        stage.prepare (c.host, c.block, 1);
        ASSERT_TRUE (load (stage, gainModel (1.0f))) << c.host << " / " << c.block;
        const int latency = stage.latencySamples();
        std::vector<float> x (size_t (c.block) * 2, 0.0f);
        x[100] = 1.0f;
        for (int at = 0; at < 2 * c.block; at += c.block)
        {
            float* ch[1] = { x.data() + at };
            ASSERT_TRUE (stage.process (ch, 1, c.block, true));
        }
        EXPECT_LE (TestGainCounters::largestBuffer.load(), 32768) << c.host << " / " << c.block;
        EXPECT_LE (TestGainCounters::longestRun.load(), TestGainCounters::largestBuffer.load()) << c.host;
        if (c.chunk > 0)
        {
            EXPECT_EQ (TestGainCounters::largestBuffer.load(), c.chunk) << c.host << " / " << c.block;
        }
        EXPECT_EQ (std::max_element (x.begin(), x.end()) - x.begin(), 100 + latency) << c.host << " / " << c.block;
        double sum = 0.0, moment = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            sum += x[i];
            moment += x[i] * double (i);
        }
        EXPECT_NEAR (moment / sum, 100.0 + latency, 0.002) << c.host << " / " << c.block;
    }
    // Near 1 Hz one host sample is more than a chunk at the model's rate: the capture is refused
    // and the stage stays transparent.
    TestGainCounters::largestBuffer = 0;
    NamStage stage;
    stage.prepare (1.0, 512, 1);
    EXPECT_FALSE (load (stage, gainModel (1.0f)));
    EXPECT_LE (TestGainCounters::largestBuffer.load(), 32768);
    std::vector<float> x (512, 0.25f);
    float* ch[1] = { x.data() };
    EXPECT_TRUE (stage.process (ch, 1, 512, true));
    EXPECT_EQ (x[511], 0.25f);
}

TEST (NamStage, DrainsEachLaneByExactlyItsTail)
{
    NamStage stage;
    stage.prepare (48000, 100);
    ASSERT_TRUE (load (stage, gainModel (1.0f, R"("unused":0)", 250)));
    EXPECT_EQ (stage.prewarmSamples(), 250);
    std::vector<float> a (100, 0.5f), b (100, 0.5f);
    float* ch[2] = { a.data(), b.data() };
    ASSERT_TRUE (stage.process (ch, 2, 100, true));
    const std::uint64_t before = stage.drainedSamples();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (stage.process (nullptr, 0, 100, true));
    EXPECT_EQ (stage.drainedSamples() - before, 2u * 250u);
    ASSERT_TRUE (stage.process (nullptr, 0, 100, true));
    EXPECT_EQ (stage.drainedSamples() - before, 2u * 250u);

    // Mono after stereo: lane 1 drains alongside lane 0's real input until its tail is spent.
    ASSERT_TRUE (stage.process (ch, 2, 100, true));
    const std::uint64_t mark = stage.drainedSamples();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (stage.process (ch, 1, 100, true));
    EXPECT_EQ (stage.drainedSamples() - mark, 250u);

    // reset flushes lane 0's pending tail (250 samples after the last mono block).
    const std::uint64_t cleared = stage.clearedSamples();
    stage.reset();
    EXPECT_EQ (stage.clearedSamples() - cleared, 250u);
}

TEST (NamStage, PromotionWaitsForRoomInTheRetireList)
{
    NamStage stage;
    stage.prepare (48000, 64, 1);
    ASSERT_TRUE (load (stage, gainModel (1.0f)));
    for (int i = 0; i < 64; ++i)   // each install retires the one before; no process call in between
        ASSERT_TRUE (load (stage, gainModel (2.0f)));
    EXPECT_TRUE (stage.install (prepareText (gainModel (3.0f), 48000, 64, 1)));
    EXPECT_FALSE (stage.collectGarbage());   // still no process call: stays pending
    EXPECT_FLOAT_EQ (gainOf (stage), 2.0f);
    EXPECT_TRUE (stage.collectGarbage());    // the audio thread moved on: retired freed, pending promoted
    EXPECT_FLOAT_EQ (gainOf (stage), 3.0f);
    stage.collectGarbage();
    EXPECT_EQ (TestGainCounters::alive.load(), 1);
}

TEST (NamStage, ClearModelEmptiesAtOnceAndFreesAfterTheNextBlock)
{
    const int baseline = TestGainCounters::alive.load();
    NamStage stage;
    stage.prepare (48000, 64, 1);
    EXPECT_TRUE (stage.clearModel());
    EXPECT_FALSE (stage.hasModel());
    ASSERT_TRUE (load (stage, gainModel (0.5f)));
    EXPECT_EQ (TestGainCounters::alive.load(), baseline + 1);
    EXPECT_TRUE (stage.clearModel());
    EXPECT_FALSE (stage.hasModel());
    EXPECT_EQ (stage.latencySamples(), 0);
    EXPECT_EQ (stage.architectureSignature(), 0u);
    stage.collectGarbage();
    EXPECT_EQ (TestGainCounters::alive.load(), baseline + 1);   // the audio thread may still hold it
    EXPECT_FLOAT_EQ (gainOf (stage), 1.0f);                     // transparent now
    stage.collectGarbage();
    EXPECT_EQ (TestGainCounters::alive.load(), baseline);
}

TEST (NamStage, InstallReconfiguresForTheStage)
{
    // Built for a 44.1 kHz host, installed into a 48 kHz stage: no resampling, latency 0.
    auto prepared = prepareText (gainModel (1.0f), 44100, 128, 1, NamStage::Warm::Quick);
    ASSERT_TRUE (prepared);
    EXPECT_EQ (NamStage::networksOf (prepared), 1);
    NamStage stage;
    stage.prepare (48000, 128);
    ASSERT_TRUE (stage.install (std::move (prepared)));
    EXPECT_EQ (stage.latencySamples(), 0);
    EXPECT_EQ (stage.liveNetworks(), 2);   // lane 1's network built from the kept bytes

    stage.prepare (96000, 0, 3);           // block 0 means 1; channels 3 means stereo
    EXPECT_EQ (stage.latencySamples(), 96);
    std::vector<float> a (5, 0.0f), b (5, 0.0f);
    float* ch[2] = { a.data(), b.data() };
    EXPECT_TRUE (stage.process (ch, 2, 5, true));
}

TEST (NamStage, QuickWarmSkipsThePrewarmUntilReconfigured)
{
    const std::string model = gainModel (1.0f, "", 500);
    const int before = TestGainCounters::prewarms.load();
    auto quick = prepareText (model, 48000, 64, 1, NamStage::Warm::Quick);
    ASSERT_TRUE (quick);
    EXPECT_EQ (TestGainCounters::prewarms.load(), before);
    auto full = prepareText (model, 48000, 64, 1, NamStage::Warm::Full);
    EXPECT_EQ (TestGainCounters::prewarms.load(), before + 1);
    NamStage stage;
    stage.prepare (48000, 32, 1);   // other block size: the install reconfigures and prewarms fully
    ASSERT_TRUE (stage.install (std::move (quick)));
    EXPECT_EQ (TestGainCounters::prewarms.load(), before + 2);
}

TEST (NamStage, SharedBytesAreKeptForTheSecondLane)
{
    const std::string text = gainModel (0.25f);
    auto bytes = std::make_shared<const std::vector<std::byte>> (reinterpret_cast<const std::byte*> (text.data()),
                                                                 reinterpret_cast<const std::byte*> (text.data() + text.size()));
    auto prepared = NamStage::prepareModel (bytes, 48000, 64, 0.0f, 1, NamStage::Warm::Full);
    ASSERT_TRUE (prepared);
    EXPECT_EQ (bytes.use_count(), 2);   // shared with the runner, not copied
    NamStage stage;
    stage.prepare (48000, 64, 2);
    ASSERT_TRUE (stage.install (std::move (prepared)));
    EXPECT_EQ (bytes.use_count(), 1);   // released once lane 1 was built
    EXPECT_EQ (stage.liveNetworks(), 2);
}

TEST (NamStage, ProcessNeverAllocatesOrLocks)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        NamStage stage;
        stage.prepare (rate, 256);
        ASSERT_TRUE (load (stage, tinyWavenet ({ 1.0f, 0.5f, 0.25f, 0.1f, 0.3f, 0.7f, 0.05f, 0.9f, 2.0f })));
        std::vector<float> a (600, 0.1f), b (600, -0.1f);
        float* ch[2] = { a.data(), b.data() };
        RealtimeGuard guard;
        for (int i = 0; i < 20; ++i)
        {
            stage.process (ch, 2, 256, true);
            stage.process (ch, 1, 600, true);   // longer than the block: runs in chunks
            stage.process (nullptr, 0, 256, true);
        }
        EXPECT_EQ (guard.allocations(), 0) << rate;
        EXPECT_EQ (guard.frees(), 0) << rate;
        EXPECT_EQ (guard.locks(), 0) << rate;
    }
}

TEST (NamStage, RecurrentModelsGetTwoNetworksAndHalfASecondOfTail)
{
    const std::string lstm = lstmModel();
    NamStage stage;
    stage.prepare (48000, 512, 1);
    ASSERT_TRUE (load (stage, lstm));
    EXPECT_EQ (stage.liveNetworks(), 2);
    std::vector<float> x (512, 0.1f);
    float* ch[1] = { x.data() };
    ASSERT_TRUE (stage.process (ch, 1, 512, true));
    std::uint64_t last = 0;
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (stage.process (nullptr, 0, 512, true));
        last = stage.drainedSamples();
    }
    EXPECT_GE (last, 24000u);   // at least half a second at the model rate
    ASSERT_TRUE (stage.process (nullptr, 0, 512, true));
    EXPECT_EQ (stage.drainedSamples(), last);
}
