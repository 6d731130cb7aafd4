#pragma once
// Mains hum as the needle knows it: lines at exact multiples of one mains frequency near 50 or
// 60 Hz, each a steady sinusoid with its own amplitude and phase. Measured on a stretch of the
// needle's stream that holds no pluck and a steady level (the quiet before a note), the lines
// carry on through the note at the same amplitudes and phases, so they are taken out of every
// stretch the note is measured on: a string's partial a hertz from a hum line reads as if the
// hum were not there. Message thread.
#include "tuner/TunerPartial.h"

#include <array>
#include <cstdint>

namespace veldra
{
struct TunerHum
{
    static constexpr int maxLines = 20;

    double mainsHz = 0.0;                  // 0: no hum known
    int lineCount = 0;
    std::array<int, maxLines> harmonic {};
    std::array<double, maxLines> amplitude {}, phase {};   // at stream position `origin`
    std::uint64_t origin = 0;

    void clear() noexcept { mainsHz = 0.0; lineCount = 0; }
    bool known() const noexcept { return mainsHz > 0.0; }

    // Measures the hum in x[0 … n), which starts at stream position `start`, at fs; `scratch`
    // is a partial estimator to measure lines with. Lines of 50 or 60 Hz (±1 %) whose
    // multiples up to 1 kHz stand out of the stretch as steady peaks; the family whose lines
    // hold more power is the hum, when they hold at least a quarter of the stretch's power.
    // False, and the hum unchanged, when there is none.
    bool measure (const float* x, int n, std::uint64_t start, double fs, TunerPartial& scratch);

    // Takes the hum out of x[0 … n), which starts at stream position `start`.
    void subtract (float* x, int n, std::uint64_t start, double fs) const noexcept;
};
} // namespace veldra
