#pragma once
// The tuning table and the rules by which the tuner's stored settings are read back: the
// display mode, the reference pitch and the level floor are snapped to the values the tuner
// offers, and a stored tuning id picks a row of the product's set.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace veldra
{
struct TunerTuning
{
    const char* id;
    const char* display;
    std::int32_t strings;
    std::array<std::int32_t, 6> midi;   // slots beyond `strings` hold 0
};

// Rows 0 … 3 are the guitar set ("guitar" first), rows 4 … 8 the bass set ("bass-4" first).
extern const std::array<TunerTuning, 9> tunerTunings;

namespace tuning
{
    inline constexpr int guitarFirst = 0, guitarCount = 4, bassFirst = 4, bassCount = 5;

    // The row of the product's set whose id equals `id` exactly, else the set's first row.
    int rowFor (std::string_view id, bool bass) noexcept;

    // Display modes: 0 needle, 1 strobe, 2 poly, 3 auto. Only 0 and 1 are stored; anything else
    // reads back as 0.
    int storedDisplay (int stored) noexcept;
    // The nearest of 432, 436 … 445 Hz (the tie at 434 goes to 432).
    int snapReference (int stored) noexcept;
    // The nearest of −80, −70, −60, −50 dB (ties go to the lower value).
    int snapFloor (int stored) noexcept;

    // The equal-tempered scale with A4 (MIDI note 69) at `referenceHz`: the fractional note
    // number of a frequency, and the frequency of a note.
    inline double noteOf (double hz, double referenceHz) noexcept { return 12.0 * std::log2 (hz / referenceHz) + 69.0; }
    inline double hzOf (double note, double referenceHz) noexcept { return referenceHz * std::pow (2.0, (note - 69.0) / 12.0); }
}
} // namespace veldra
