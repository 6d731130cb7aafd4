#pragma once
// The tuner's string detector record: the tuning it follows (a copy of a table row at a
// reference pitch), the string targets and analysed band that follow from it, and the
// per-string display block the tuner face reads. Message thread only.
#include "tuner/TunerTuning.h"

#include <array>
#include <cstdint>
#include <string>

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

    double inputRate = 48000.0;
    double rate = 2400.0;           // decimated rate
    std::int32_t decimation = 20;
    double floorAmplitude = 0.001;
    bool running = false;           // a note analysis is under way

    TunerDetector() { setTuning(); }

    // Recomputes targets, pitch order, topHz and upperHz from notes, stringCount and
    // referenceHz, abandons a running analysis and resets the display block.
    void setTuning();

    // Copies `row` and the reference in and calls setTuning when either differs from what was
    // applied last; a reference of 0 or less plays as 440. True when it applied.
    bool applyTuning (const TunerTuning& row, int reference);
};
} // namespace veldra
