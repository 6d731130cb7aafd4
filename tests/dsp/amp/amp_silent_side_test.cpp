// The amplifier stage does not run the capture of a side that cannot be heard, and brings it
// up to date before it is heard again: with the factory captures, every knob move, delay change
// and channel count sounds exactly as when both sides run every block.
#include "capture/NamStage.h"
#include "dsp/amp/RigPlayer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using kestrune::rigplayer::RigPlayer;

namespace
{
std::vector<char> factoryCapture (const char* file)
{
    const auto path = std::filesystem::path (QUEN_SOURCE_DIR) / "resources" / "data" / "Factory" / "Quenmar Reference Preamp" / file;
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// A capture side that counts the samples its runner was given.
class CountingSide final : public kestrune::rigplayer::CaptureSide
{
public:
    void prepare (double rate, int block, int channels) override { stage.prepare (rate, block, channels); }
    bool process (float* const* ch, int nch, int n, bool gain) noexcept override
    {
        if (nch > 0)
            samples += n;
        return stage.process (ch, nch, n, gain);
    }
    int latencySamples() const noexcept override { return stage.latencySamples(); }
    int rebuildLength() const noexcept override { return stage.rebuildLength(); }
    const void* runnerInUse() const noexcept override { return stage.liveRunner(); }

    kestrune::nam::NamStage stage;
    std::int64_t samples = 0;
};

// A bass-like line with a little noise, different per channel.
float input (int channel, std::int64_t i)
{
    const double t = (double) i / 48000.0;
    const double f = channel == 0 ? 55.0 : 61.7;
    const auto noise = (float) ((double) ((i * 2654435761u + (std::uint64_t) channel * 97u) % 1000u) / 1000.0 - 0.5);
    return (float) (0.4 * std::sin (2.0 * M_PI * f * t) * std::exp (-2.0 * std::fmod (t, 0.5))) + 0.01f * noise;
}

struct Played
{
    std::vector<float> out[2];
    std::int64_t samples[2] {};
    std::int64_t allocations = 0, locks = 0;   // inside process, parking and catch-up included
};

// Plays `blocks` blocks of `block` samples; before block k, `event (rp, k)` may move the knob.
Played play (bool skip, int channels, int blocks, const std::function<void (RigPlayer&, int)>& event, double rate = 48000.0,
             int block = 128)
{
    const auto five = factoryCapture ("gain-5.namz");
    const auto eight = factoryCapture ("gain-8.namz");
    EXPECT_FALSE (five.empty());
    RigPlayer rp;
    rp.stageA = std::make_unique<CountingSide>();
    rp.stageB = std::make_unique<CountingSide>();
    auto* a = static_cast<CountingSide*> (rp.stageA.get());
    auto* b = static_cast<CountingSide*> (rp.stageB.get());
    rp.exchangeSide (0, a);
    rp.exchangeSide (1, b);
    rp.skipSilentSides = skip;
    EXPECT_TRUE (rp.prepare (rate, block, channels));
    EXPECT_TRUE (a->stage.loadModelFromMemory (five.data(), five.size(), 0.0f));
    EXPECT_TRUE (b->stage.loadModelFromMemory (eight.data(), eight.size(), 0.0f));
    rp.setWanted (1, 2, 0.0f);
    rp.postInstall (0, 1, 0, 3);
    rp.postInstall (1, 2, 0, 11);

    Played r;
    std::vector<float> x[2];
    for (auto& v : r.out)
        v.reserve ((size_t) blocks * (size_t) block);
    quen::test::RealtimeGuard guard;
    for (int k = 0; k < blocks; ++k)
    {
        float* ch[2];
        {
            quen::test::RealtimeGuardPause host;
            event (rp, k);
            for (int c = 0; c < channels; ++c)
            {
                x[c].resize ((size_t) block);
                for (int i = 0; i < block; ++i)
                    x[c][(size_t) i] = input (c, (std::int64_t) k * block + i);
                ch[c] = x[c].data();
            }
        }
        rp.process (ch, channels, block);
        quen::test::RealtimeGuardPause host;
        for (int c = 0; c < channels; ++c)
            r.out[c].insert (r.out[c].end(), x[c].begin(), x[c].end());
    }
    r.allocations = guard.allocations();
    r.locks = guard.locks();
    r.samples[0] = a->samples;
    r.samples[1] = b->samples;
    return r;
}
} // namespace

TEST (AmpSilentSide, EveryMoveSoundsAsWhenBothSidesRunAll)
{
    struct Case
    {
        const char* what;
        int channels;
        std::function<void (RigPlayer&, int)> event;
    };
    const auto at = [] (std::vector<std::pair<int, float>> moves) {
        return [moves] (RigPlayer& rp, int k) {
            for (const auto& [block, position] : moves)
                if (block == k)
                    rp.setWanted (1, 2, position);
        };
    };
    const Case cases[] = {
        { "rest on A, half way, back to A", 1, at ({ { 200, 0.5f }, { 300, 0.0f } }) },
        { "rest on B, then over to A", 1, at ({ { 1, 1.0f }, { 250, 0.0f } }) },
        { "a moment on A between two moves", 1, at ({ { 100, 0.6f }, { 150, 0.0f }, { 156, 0.6f } }) },
        { "stereo: rest on A, then to B", 2, at ({ { 220, 1.0f } }) },
        { "B's delay jumps while it is silent, then B is heard", 1,
          [] (RigPlayer& rp, int k) {
              if (k == 120)
                  rp.setSideDelay (1, 2, 40);
              if (k == 121)
                  rp.setWanted (1, 2, 0.7f);
          } },
        { "B is heard one block after its delay jumps while silent", 1,
          [] (RigPlayer& rp, int k) {
              if (k == 150)
                  rp.setSideDelay (1, 2, 90);
              if (k == 150)
                  rp.setWanted (1, 2, 0.3f);
          } },
    };
    for (const auto& c : cases)
    {
        const Played all = play (false, c.channels, 420, c.event);
        const Played skipped = play (true, c.channels, 420, c.event);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            ASSERT_EQ (all.out[ch].size(), skipped.out[ch].size());
            for (size_t i = 0; i < all.out[ch].size(); ++i)
                ASSERT_EQ (all.out[ch][i], skipped.out[ch][i]) << c.what << ": channel " << ch << " sample " << i;
        }
        EXPECT_EQ (skipped.allocations, 0) << c.what;
        EXPECT_EQ (skipped.locks, 0) << c.what;
        // Fewer samples went through the captures, catch-up included.
        EXPECT_LT (skipped.samples[0] + skipped.samples[1], all.samples[0] + all.samples[1]) << c.what;
    }
}

// A host block longer than the history a silent side keeps (as an offline bounce may prepare):
// the side is still parked, keeps the end of each block, and sounds as when both sides run.
TEST (AmpSilentSide, BlocksLongerThanTheKeptHistorySoundAsWhenBothSidesRun)
{
    const auto moves = [] (RigPlayer& rp, int k) {
        if (k == 5)
            rp.setWanted (1, 2, 0.6f);
        if (k == 7)
            rp.setWanted (1, 2, 0.0f);
    };
    for (const int channels : { 1, 2 })
    {
        const Played all = play (false, channels, 12, moves, 48000.0, 12000);
        const Played skipped = play (true, channels, 12, moves, 48000.0, 12000);
        for (int ch = 0; ch < channels; ++ch)
        {
            ASSERT_EQ (all.out[ch].size(), skipped.out[ch].size());
            for (size_t i = 0; i < all.out[ch].size(); ++i)
                ASSERT_EQ (all.out[ch][i], skipped.out[ch][i]) << channels << " channels: channel " << ch << " sample " << i;
        }
        EXPECT_LT (skipped.samples[1], all.samples[1]) << channels << " channels: the silent side was parked";
    }
}

// Resting on a capture runs that capture alone; the other side's runner gets no samples until
// the knob moves towards it. At a host rate the captures are resampled to, the converters keep
// a phase that no replay restores, so there the silent side runs every block as before.
TEST (AmpSilentSide, RestingOnACaptureRunsOneModelUnlessTheCaptureIsResampled)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const Played r = play (true, 1, 300, [] (RigPlayer&, int) {}, rate);
        EXPECT_EQ (r.samples[0], 300 * 128) << rate;
        EXPECT_EQ (r.samples[1], rate == 48000.0 ? 0 : 300 * 128) << rate;
    }
}
