#pragma once
// The needle's front end: follows the tuner ring sample by sample across ticks, removes DC
// (a second-order high-pass at 12 Hz), low-passes (fourth-order Butterworth at 1500 Hz) and
// decimates to about 12 kHz, keeping the last 0.68 s; and finds plucks: the level over the last
// 40 ms risen 6 dB within 40 ms to 3 dB over anything in the 200 ms before, after input it has
// seen (the first samples it is given are no pluck, whatever came before them). A rise of 9 dB
// (6 dB over the look-back) in the level of the stream's second difference, each line weighed by
// its frequency to the fourth power, with the whole level up 1 dB is a pluck too: a string
// plucked while another one rings at its level adds 3 dB only, but its upper partials, which the
// ringing string has lost, stand far over what was there; a steady tone growing louder raises
// both levels alike. Message thread.
#include "dsp/chain/TunerRing.h"

#include <array>
#include <cstdint>
#include <vector>

namespace veldra
{
struct TunerNeedleStream
{
    struct Biquad { double b0, b1, b2, a1, a2; };

    static constexpr int capacity = 8192;   // decimated samples kept
    static constexpr int blocks = 64;       // block energies kept, newest last

    double hostRate = 0.0;
    std::int32_t decimation = 4;
    double rate = 12000.0;                  // decimated rate
    std::array<Biquad, 2> lowPass {};       // before decimation, at the host rate
    Biquad highPass {};                     // after it
    std::array<double, 6> state {};         // both low-pass sections, then the high-pass
    std::int32_t phase = 0;                 // host samples since the last decimated output
    std::int32_t warm = 0;                  // outputs still dropped while the filters settle

    std::vector<float> samples;             // `capacity` decimated samples, circular
    std::uint64_t count = 0;                // decimated samples made since the last restart
    std::uint32_t consumed = 0;             // ring total read up to
    std::vector<float> take;                // one ring's worth of new host samples

    // Block energies (sums of squares over blocks of about 5 ms) of the stream and of its second
    // difference, circular.
    using Energies = std::array<double, blocks>;
    std::int32_t blockLength = 60;
    Energies blockEnergy {};
    Energies blockSlope {};
    std::uint64_t blockCount = 0;
    double blockSum = 0.0;
    double slopeSum = 0.0;
    std::array<double, 2> last {};          // the previous two decimated samples, newest first
    std::int32_t blockFill = 0;
    std::uint64_t onsetAt = 0;              // stream position of the last pluck
    std::uint64_t onsetNumber = 0;          // plucks found since the last restart
    std::uint32_t restarts = 0;             // restarts so far: stream positions start again
    double floorEnergy = 0.0;               // a block's energy at the level floor

    // Filters and buffers for a host rate; restarts the stream.
    void prepare (double rate);
    // Forgets everything followed: what comes next starts a new stream.
    void restart() noexcept;
    // Reads the ring's new samples. A gap (samples the ring lost before they were read)
    // restarts the stream first.
    void follow (const dsp::TunerRing& ring);

    // The level floor as a linear amplitude, for the pluck test.
    void setFloor (double floorLin) noexcept;
    // The decimated sample at stream position p (p < count, count − p ≤ capacity).
    float at (std::uint64_t p) const noexcept { return samples[(std::size_t) (p % capacity)]; }
    // Decimated samples available since position p, at most the capacity.
    int availableSince (std::uint64_t p) const noexcept;
    // The oldest stream position still kept.
    std::uint64_t oldest() const noexcept { return count > (std::uint64_t) capacity ? count - capacity : 0; }

private:
    void push (double y) noexcept;
    void endBlock() noexcept;
    double energyOver (const Energies& e, int newestBlocksBack, int length) const noexcept;
    double blockAt (const Energies& e, int newestBlocksBack) const noexcept;   // one block, 0: the newest
    bool risen (const Energies& e, double over, double overAll) const noexcept;
};
} // namespace veldra
