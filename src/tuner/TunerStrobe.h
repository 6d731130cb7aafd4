#pragma once
// The strobe tracker: how fast the input drifts against the nearest equal-tempered note, for
// the note's fundamental and its second and fourth harmonic. Each harmonic is mixed down to
// zero frequency by a free-running oscillator, low-pass filtered, and the turning of the
// baseband phasor is measured; a level gate with a note-off and re-attack rule keeps the
// reading quiet between notes. The oscillators stay continuous with the input's time line over
// samples that are skipped or not analysed (advance). Message thread.
#include "dsp/chain/TunerRing.h"
#include "dsp/core/SimdPath.h"

#include <array>
#include <cstdint>

namespace veldra
{
struct TunerStrobe
{
    static constexpr std::uint32_t maxTake = 24576;

    struct Harmonic
    {
        bool active = false;              // below 0.45 × rate
        double phase = 0.0;               // cycles, 0 … 1
        double increment = 0.0;           // cycles per sample
        double rotorCos = 1.0, rotorNegSin = 0.0;
        double stepCos = 1.0, stepNegSin = 0.0;
        std::array<double, 4> stageI {}, stageQ {};
        double prevI = 0.0, prevQ = 0.0;
        double magnitude = 0.0;
        std::int32_t settleCount = 0;
        bool valid = false;
        double cycles = 0.0;              // accumulated drift in cycles of the fundamental
        double displayPhase = 0.0;        // 0 … 1
        double drift = 0.0;               // smoothed drift speed
        float amplitude = 0.0f;           // relative to the strongest valid harmonic
    };

    double rate = 0.0;
    double lpCoef = 0.0;
    double targetHz = 0.0;
    double peak = 0.0;
    double peakDecay = 1.0;
    double gatePower = 1e-6;
    double fastEnv = 0.0, heldEnv = 0.0, fastCoef = 0.0, groupPower = 0.0;
    double slowEnv = 0.0, slowCoef = 0.0;
    double waitLevel = 0.0;
    bool gateOpen = false;
    bool waiting = false;
    std::int32_t waitCount = 0;
    std::int32_t waitHold = 0;
    std::int32_t note = -1;
    float noteRef = 0.0f;
    bool noteValid = false;
    bool resetRequested = true;
    bool active = false;
    bool running = false;
    std::uint32_t consumed = 0;           // ring total taken up to
    // Wraps by design: only its low bits (groups of 16, resynchronisation every 256) matter,
    // and 2^32 is a multiple of both.
    std::uint32_t sampleCounter = 0;
    std::uint64_t strobeSamples = 0;      // samples advanced or analysed in total
    std::int32_t settleSamples = 0;
    std::array<Harmonic, 3> harmonic {};  // harmonics 1, 2 and 4
    std::array<float, maxTake> buffer {};
    // The vector path the analysis runs on, the dsp path choice (QUEN_SIMD caps it) unless set:
    // the AVX2 and AVX-512 paths run the wide (AVX2) loop, the portable path the plain one. Both
    // loops give the same results to the bit, run for run, however the samples are split into
    // runs. A path the CPU lacks must not be set.
    dsp::SimdPath path = dsp::simdPath();

    // Rate, decay and envelope coefficients for a host rate; forgets the note and asks for a
    // reset at the next run.
    void setupRate (double hostRate);

    // One tick: follows the note of the pitch reading (frequencyHz 0: none), takes the ring's
    // new samples and analyses them or moves the oscillators over them.
    void run (const dsp::TunerRing& ring, double frequencyHz, double referenceHz, int floorDb);

    // Moves the oscillators on by n samples (phase continuity over samples not analysed) and
    // clears the filters, readings, envelopes and gate.
    void advance (std::uint32_t n);

private:
    void clearAll();
    void clearReadings();
    void setUpNote (int newNote, double reference);
    void analyse (std::uint32_t n);
    void publish (std::uint32_t n, const std::array<double, 3>& cyclesAtStart);
};
} // namespace veldra
