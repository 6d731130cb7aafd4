// The windowed-sinc resampler: kernel table, delay, streaming counts, accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "capture/SincResampler.h"

using kestrune::nam::detail::SincResampler;

// Drives the resampler as a stream: configure sets the rates and builds the kernel table, push
// appends input, and process writes as many outputs as the buffered samples allow. A fractional
// read position and the recent input carry over between calls, starting from 64 silent samples, so
// call order and reset matter to every result. The tests check the table row by row, the counts
// and delay from closed formulas, and the samples against sines, an independent reference sum and
// differently split runs.
TEST (SincResampler, StepCutoffAndBypassFollowTheRates)
{
    const double nan = std::nan ("");
    struct Case { double from, to, step, fc; bool bypass; };
    // The step is from / to, the input samples advanced per output: 44100 / 48000 = 0.91875. The
    // cutoff is 0.99, scaled by to / from when the rate goes down so that nothing above the new
    // range folds back: 0.99 * 0.91875. The 0.0 cutoffs of the bypass rows are placeholders and
    // are not compared.
    const Case cases[] = {
        { 44100, 48000, 0.91875, 0.99, false },
        { 48000, 44100, 48000.0 / 44100.0, 0.99 * 0.91875, false },
        { 48000, 96000, 0.5, 0.99, false },
        { 48000, 48000, 1.0, 0.0, true },
        { 0, 48000, 1.0, 0.0, true },         // an unusable rate on either side means bypass
        { 48000, -1, 1.0, 0.0, true },
        { nan, 44100, 1.0, 0.0, true },
    };
    for (const auto& c : cases)
    {
        SincResampler r;
        r.configure (128, c.from, c.to);
        // Even unusable rates leave the object ready; it then bypasses with a step of 1.
        EXPECT_TRUE (r.isReady());
        EXPECT_NEAR (r.stepSize(), c.step, 1e-12) << c.from << " -> " << c.to;
        EXPECT_EQ (r.isBypass(), c.bypass) << c.from << " -> " << c.to;
        if (! c.bypass)
        {
            EXPECT_NEAR (r.cutoff(), c.fc, 1e-12);
        }
        // The silent history is there in bypass too, which is why both modes have the same delay.
        EXPECT_EQ (r.buffered(), 64);
    }
}

TEST (SincResampler, EveryRowPassesDcAndRowZeroIsCentredOnTap31)
{
    for (double to : { 48000.0, 44100.0 })
    {
        SincResampler r;
        r.configure (64, to == 48000.0 ? 44100.0 : 48000.0, to);
        // There are 513 rows for 512 phases. Interpolation reads a row and the one after it, so
        // phase 511 needs row 512.
        for (int row = 0; row <= 512; ++row)
        {
            const float* c = r.row (row);
            const double sum = std::accumulate (c, c + 64, 0.0);
            // Taps that sum to 1 pass a constant signal at its own level; a row that missed this
            // would add ripple as the phase moves.
            ASSERT_NEAR (sum, 1.0, 2e-6) << "row " << row;
        }
        const float* zero = r.row (0);
        EXPECT_EQ (std::max_element (zero, zero + 64) - zero, 31);
        // Pairs taps 0 to 30 with 62 to 32 around the peak. Tap 63 has no partner and is left out.
        for (int j = 1; j <= 31; ++j)
            EXPECT_FLOAT_EQ (zero[31 - j], zero[31 + j]) << j;
        // Row 512 is row 0 shifted by one tap.
        for (int k = 0; k < 63; ++k)
            EXPECT_NEAR (r.row (512)[k + 1], zero[k], 1e-7) << k;
    }
}

TEST (SincResampler, EqualRatesDelayByExactly32Samples)
{
    SincResampler r;
    r.configure (256, 48000, 48000);
    // Filled with -1, so a sample that was not written cannot pass for the silence expected first.
    std::vector<float> in (200), out (200, -1.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (i + 1);
    int produced = 0;
    for (int chunk = 0; chunk < 4; ++chunk)   // in four pushes, to cross the discard step
    {
        r.push (in.data() + chunk * 50, 50);
        produced += r.process (out.data() + produced, 200 - produced);
    }
    ASSERT_EQ (produced, 200);
    // Reading starts at position 32 of 64 silent samples. Outputs 0 to 31 are therefore silence,
    // and output 32 is the first input. The comparison is exact because equal rates pass samples
    // unchanged.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (out[std::size_t (i)], i < 32 ? 0.0f : in[std::size_t (i - 32)]) << i;
}

TEST (SincResampler, OutputCountFollowsTheBufferedInput)
{
    SincResampler r;
    r.configure (1024, 44100, 48000);
    std::vector<float> out (4096);
    // The silence alone gives nothing: a read at 32 needs 32 samples after it, up to index 64, and
    // the buffer ends at 63.
    EXPECT_EQ (r.process (out.data(), 4096), 0);   // nothing pushed yet
    // Outputs are read at 32 + m * step while the whole part stays below 32 + n (counts chosen
    // so that n / step is not a whole number).
    std::vector<float> in (440, 0.25f);
    r.push (in.data(), 440);
    // m * 0.91875 stays below 440 for m = 0 to 478, which makes 479 outputs.
    EXPECT_EQ (r.process (out.data(), 4096), 479);

    SincResampler down;
    down.configure (1024, 48000, 44100);
    std::vector<float> in2 (479, 0.25f);
    down.push (in2.data(), 479);
    // The step is about 1.0884, and m times it stays below 479 up to m = 440, hence 441 outputs.
    EXPECT_EQ (down.process (out.data(), 4096), 441);
}

TEST (SincResampler, PushLargerThanTheBufferKeepsTheNewestSamples)
{
    SincResampler r;
    r.configure (28, 48000, 48000);   // room for 100 samples
    std::vector<float> in (150);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (i);
    // Of the 64 silent samples and 150 inputs, the buffer keeps the last 100, inputs 50 to 149.
    r.push (in.data(), 150);
    EXPECT_EQ (r.buffered(), 100);
    std::vector<float> out (100);
    const int n = r.process (out.data(), 100);
    ASSERT_GT (n, 0);
    // Position 31 is the earliest with a full set of taps before it, so the first output is input
    // 81.
    EXPECT_EQ (out[0], 50.0f + 31.0f);   // reading restarts at position 31 of the newest 100
}

TEST (SincResampler, SinesConvertWithinTheKernelsAccuracy)
{
    // A 1 kHz sine through 44.1 -> 48 kHz and back again: each stage delays by 32 input samples.
    struct Case { double from, to; };
    for (const auto& c : { Case { 44100, 48000 }, Case { 48000, 44100 }, Case { 48000, 96000 } })
    {
        SincResampler r;
        r.configure (2 * 512 + 16, c.from, c.to);
        const double f = 1000.0;
        std::vector<float> in (512), out (1024);
        std::vector<float> all;
        for (int block = 0; block < 20; ++block)
        {
            // The sine's argument runs on across blocks, so block borders add no jump that would
            // be mistaken for a conversion error.
            for (int i = 0; i < 512; ++i)
                in[std::size_t (i)] = float (std::sin (2 * M_PI * f * (block * 512 + i) / c.from));
            r.push (in.data(), 512);
            // 1024 is enough for the steepest case: doubling the rate turns 512 inputs into 1024
            // outputs.
            const int n = r.process (out.data(), 1024);
            all.insert (all.end(), out.begin(), out.begin() + n);
        }
        double worst = 0;
        // The first outputs still mix in the silent history. Even at step 0.5, 200 outputs advance
        // 100 input samples, more than the 64 taps span.
        for (std::size_t m = 200; m < all.size(); ++m)
        {
            // Output m lies m * from / to input samples into the stream, less the delay of 32. At
            // 44100 to 48000, output 200 shows input position 183.75 - 32 = 151.75.
            const double t = (double (m) * c.from / c.to - 32.0) / c.from;
            worst = std::max (worst, std::fabs (all[m] - std::sin (2 * M_PI * f * t)));
        }
        EXPECT_LT (worst, 1e-4) << c.from << " -> " << c.to;
    }
}

TEST (SincResampler, ResetRestoresSilentHistory)
{
    SincResampler r;
    r.configure (1040, 44100, 48000);
    std::vector<float> in (512, 1.0f), a (1024), b (1024);
    r.push (in.data(), 512);
    // Takes all there is: 512 inputs at step 0.91875 give 558 outputs, leaving a fraction behind
    // in the read position.
    const int first = r.process (a.data(), 1024);
    r.process (b.data(), 1024);
    // Must clear the fraction as well as the samples; if it survived, the second run would start
    // at another phase and differ from the first.
    r.reset();
    EXPECT_EQ (r.buffered(), 64);
    r.push (in.data(), 512);
    ASSERT_EQ (r.process (b.data(), 1024), first);
    // Compares all 1024 entries. Those past the returned count match because both vectors start as
    // zeros and process leaves them alone.
    EXPECT_EQ (a, b);
}

TEST (SincResampler, SharesTheTableOnlyForTheSameRates)
{
    SincResampler a, same, other;
    a.configure (64, 44100, 48000);
    // The table depends on the rates and not on the block size, so 64 and 128 can share it.
    // Swapped rates have another cutoff and need a table of their own.
    same.configure (128, 44100, 48000, &a);
    other.configure (64, 48000, 44100, &a);
    EXPECT_TRUE (same.sharesTableWith (a));
    EXPECT_FALSE (other.sharesTableWith (a));
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (same.row (300)[k], a.row (300)[k]);
    a.configure (64, 48000, 48000);   // reconfiguring one leaves the other's table intact
    // The shared table must stay alive and unchanged after its first user has moved to bypass; a
    // row that still sums to 1 shows it.
    EXPECT_NEAR (std::accumulate (same.row (7), same.row (7) + 64, 0.0), 1.0, 2e-6);
}

TEST (SincResampler, EachOutputIsItsTapOrderSumBitForBit)
{
    // A reference that follows the read position through the stream (the 64 silent samples of
    // the history, then the input) and sums the 64 interpolated taps one after another.
    const struct { double from, to; } cases[] { { 44100, 48000 }, { 48000, 44100 }, { 48000, 96000 }, { 96000, 48000 }, { 22050, 48000 } };
    for (const auto& c : cases)
    {
        SincResampler r;
        r.configure (2 * 512 + 16, c.from, c.to);
        std::vector<float> stream (64, 0.0f);
        std::size_t offset = 0;   // stream index of the resampler's first buffered sample
        long long i = 32;         // the read position: a whole index and the fraction past it
        double frac = 0.0;
        std::uint32_t seed = 12345;
        std::vector<float> out (4096);
        long checked = 0;
        for (int block = 0; block < 200; ++block)
        {
            // Block sizes jump between 1 and 512 (1, 98, 195, ...), so the discard step falls at
            // many different positions.
            const int n = 1 + (int) ((block * 97) % 512);
            std::vector<float> in ((size_t) n);
            for (auto& v : in)
            {
                seed = seed * 1664525u + 1013904223u;
                // The upper 24 bits divided by 2^23, less 1, give values from -1 up to just below
                // 1, which a float holds exactly. The fixed seed repeats the same stream on each
                // run.
                v = (float) ((double) (seed >> 8) / 8388608.0 - 1.0);
            }
            r.push (in.data(), n);
            stream.insert (stream.end(), in.begin(), in.end());
            const int got = r.process (out.data(), (int) out.size());

            // Samples the resampler should hold now: those from its first buffered one to the end
            // of the stream.
            const long long fill = (long long) (stream.size() - offset);
            int expected = 0;
            for (;; ++expected)
            {
                // The taps cover i - 31 to i + 32, so i must be at least 31 and i + 32 must lie
                // inside the buffer.
                if (i >= fill - 32 || i < 31)
                    break;
                // A fraction of 0.91875 gives 470.4: row 470 blended with row 471 at alpha 0.4.
                // The clamp keeps row + 1 within the table.
                const double f = frac * SincResampler::phases;
                const int row = std::clamp ((int) f, 0, SincResampler::phases - 1);
                const float alpha = (float) (f - row);
                const float* a = r.row (row);
                const float* b = r.row (row + 1);
                // Float addition rounds at each step, so the tap order and the blend formula
                // decide the last bits. A sum that groups the taps differently, as a vectorised
                // loop may, would fail here.
                float acc = 0.0f;
                for (int k = 0; k < SincResampler::taps; ++k)
                    acc += (a[k] + alpha * (b[k] - a[k])) * stream[offset + (size_t) (i - 31 + k)];
                // Stops before reading an output that process did not report as written.
                ASSERT_LT (expected, got) << c.from << " -> " << c.to;
                // Comparing bits also tells 0.0 from -0.0, which == does not.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (out[(size_t) expected]), std::bit_cast<std::uint32_t> (acc))
                    << c.from << " -> " << c.to << ", output " << checked + expected;
                // The fraction stays in [0, 1) and whole samples move to i. From 32 + 0, a step of
                // 0.91875 gives 32 + 0.91875, then 33 + 0.8375.
                frac += r.stepSize();
                i += (long long) std::floor (frac);
                frac -= std::floor (frac);
            }
            ASSERT_EQ (got, expected) << c.from << " -> " << c.to;
            checked += got;
            // Everything before the first tap of the next read can go. The offset and i move by
            // the same amount, so i still names the same stream sample.
            const long long s = std::min<long long> (i - 31, fill);
            if (s > 0)
            {
                offset += (size_t) s;
                i -= s;
            }
        }
        // Makes sure that the bit comparisons ran on a long stretch of output and did not pass on
        // next to nothing.
        EXPECT_GT (checked, 20000);
    }
}

// The output is the same bytes however the input is pushed and the output taken: the read
// position steps on from where it stood, not from where the buffer last moved it to (a position
// kept as one number rounded each step at its own size, which followed the calls).
TEST (SincResampler, TheOutputDoesNotDependOnTheSplit)
{
    const struct { double from, to; } cases[] { { 44100, 48000 }, { 48000, 44100 }, { 48000, 88200 }, { 32000, 48000 } };
    for (const auto& c : cases)
    {
        std::vector<float> in (40000);
        std::uint32_t seed = 777;
        for (auto& v : in)
        {
            seed = seed * 1664525u + 1013904223u;
            v = (float) ((double) (seed >> 8) / 8388608.0 - 1.0);
        }
        std::vector<std::vector<float>> outs;
        // Splits from single samples, where a push may yield no output, to 4096, half of the
        // configured block. Each split gets a fresh resampler.
        for (const int split : { 1, 7, 500, 4096 })
        {
            SincResampler r;
            r.configure (2 * 4096 + 16, c.from, c.to);
            // At the steepest rise, 48000 to 88200, 4096 inputs give about 7526 outputs, so one
            // call can take all that is ready.
            std::vector<float> out, piece (2 * 4096 + 64);
            for (size_t at = 0; at < in.size(); at += (size_t) split)
            {
                // The last piece may be shorter: splits of 7 leave 2 samples at the end.
                const int n = (int) std::min<size_t> ((size_t) split, in.size() - at);
                r.push (in.data() + at, n);
                const int got = r.process (piece.data(), (int) piece.size());
                out.insert (out.end(), piece.begin(), piece.begin() + got);
            }
            outs.push_back (std::move (out));
        }
        for (size_t k = 1; k < outs.size(); ++k)
        {
            // Compares the common length, and the check below it keeps that length from being
            // trivially short.
            const size_t n = std::min (outs[0].size(), outs[k].size());
            EXPECT_GT (n, 30000u);
            size_t differ = 0;
            // Counts the differing samples instead of stopping at the first, so a failure gives
            // one number per split and shows how far the runs diverge.
            for (size_t i = 0; i < n; ++i)
                differ += std::bit_cast<std::uint32_t> (outs[0][i]) != std::bit_cast<std::uint32_t> (outs[k][i]);
            EXPECT_EQ (differ, 0u) << c.from << " -> " << c.to << ", split " << k;
        }
    }
}
