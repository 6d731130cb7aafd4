#pragma once
// The tuner's string detector record: the tuning it follows (a copy of a table row at a
// reference pitch), the string targets and analysed band that follow from it, and the
// per-string display block the tuner face reads. Message thread only.
#include "tuner/TunerTuning.h"

#include "dsp/chain/TunerRing.h"

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace veldra
{
enum class ReadingState : std::uint8_t { None = 0, Doubtful = 1, InRange = 2, FarOff = 3 };

struct StringReading
{
    ReadingState state = ReadingState::None;
    float cents = 0.0f;        // 1200·log2(measured / target)
    float hz = 0.0f;
    float targetHz = 0.0f;
    float spreadCents = 0.0f;
    float levelDb = -200.0f;   // -200: no amplitude
};

struct TunerReading
{
    std::int32_t count = 0;
    std::array<StringReading, 6> records {};
    float windowMs = 0.0f;
    double endSeconds = 0.0;
    std::int32_t onsetNumber = 0;
    bool singleString = false;
};

struct TunerDetector
{
    // Tuning members: a copy of the chosen row.
    const char* tuningId = tunerTunings[0].id;
    const char* tuningName = tunerTunings[0].display;
    std::int32_t stringCount = tunerTunings[0].strings;
    std::array<std::int32_t, 6> notes = tunerTunings[0].midi;
    double referenceHz = 440.0;
    std::array<double, 6> targetHz {};
    std::array<std::int32_t, 6> order {};
    double topHz = 0.0;
    double upperHz = 0.0;
    TunerReading display;

    // The row id and reference last applied by applyTuning (empty id: none yet).
    std::string appliedId;
    int appliedReference = 0;

    // Front end: the input low-passed and decimated to about 2400 Hz, plucks found from the
    // energy above 1 kHz, mains hum measured in the quiet before each pluck.
    struct Biquad { double b0, b1, b2, a1, a2; };
    double inputRate = 48000.0;
    std::int32_t decimation = 20;
    double rate = 2400.0;                   // decimated rate
    std::array<Biquad, 4> lowPass {};
    std::array<std::array<double, 2>, 4> lowPassState {};
    Biquad onsetHighPass {};
    std::array<double, 2> onsetHighPassState {};
    double onsetEnergySum = 0.0;
    std::int32_t decimationPhase = 0;
    double floorAmplitude = 0.001;          // written by the driver
    std::vector<float> ring;                // 16384: decimated sample c at c mod 16384
    std::uint64_t count = 0;
    double onsetEnv1 = 0.0, onsetEnv2 = 0.0, envAlpha = 0.0;
    std::int32_t hop = 24, hopPhase = 0;
    std::uint64_t hopCount = 0;
    std::array<double, 15> envHistory {};   // newest first
    bool onsetSeen = false;
    std::uint64_t onsetPos = 0;
    std::int32_t onsetNumber = 0;
    double level = 0.0, levelAlpha = 0.0, peakLevel = 0.0;
    bool peakValid = false;
    double humHz = 0.0;
    std::uint32_t humMask = 0;              // bit h: hum harmonic h (1 … 20) found
    std::uint64_t lastHumCount = 0;
    std::vector<std::complex<double>> fftBuffer;   // 8192
    std::vector<double> spectrum;                  // 4097
    std::vector<std::complex<double>> twiddle;     // 4096: exp(−2πik/8192)
    bool running = false;                   // a note analysis is under way
    std::int32_t runOnsetNumber = 0;
    std::uint64_t runStart = 0;
    std::int32_t runLength = 0;
    double runSeconds = 0.0;
    double runHumHz = 0.0;
    std::uint32_t runHumMask = 0;
    std::uint64_t lastRunCount = 0;
    std::int32_t ranOnsetNumber = -1;
    std::int64_t settle = 600, rerunInterval = 480;
    std::int32_t minRunLength = 2400;
    double work = 0.0;                      // cost units, only ever increased
    bool ringSynced = false;
    std::uint32_t readPos = 0;
    std::vector<float> scratch;             // 24576

    TunerDetector() { setTuning(); }

    // Filters, constants and buffers for a host rate; clears every run-time member.
    void prepare (double hostRate);
    // Run-time members back to what prepare gives them, without resizing anything.
    void resetRun();
    // Consumes the ring's new samples: decimation, onsets, hum, and the note analysis's slices
    // within a budget of 2,000,000 work units.
    void push (const dsp::TunerRing& input);
    // Mains hum in the stretch before the newest samples: sets humHz and humMask, or leaves
    // them when the stretch is too short, too loud or not steady.
    void measureHum();
    // One slice of the note analysis; nonzero when the run has ended.
    int analyse();

    // Σ over n < L of the Hann-windowed ring samples from `start` times e^(−2πi·f·n/rate).
    std::complex<double> windowedBin (std::uint64_t start, int length, double f);
    // In-place radix-2 transform of the first m (power of two, ≤ 8192) elements of fftBuffer.
    void forwardTransform (int m);

    // Recomputes targets, pitch order, topHz and upperHz from notes, stringCount and
    // referenceHz, abandons a running analysis and resets the display block.
    void setTuning();

    // Copies `row` and the reference in and calls setTuning when either differs from what was
    // applied last; a reference of 0 or less plays as 440. True when it applied.
    bool applyTuning (const TunerTuning& row, int reference);
};
} // namespace veldra
