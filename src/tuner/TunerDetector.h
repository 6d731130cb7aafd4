#pragma once
// The tuner detector record the processor owns. Stand-in: the tuning table's first row and the
// reference pitch, set at construction; the analysis tick arrives with the tuner work.
// Message thread.
#include <array>
#include <string>

namespace veldra
{
struct TunerTuning
{
    std::string id, display;
    int strings = 6;
    std::array<int, 6> midi {};
};

struct TunerDetector
{
    TunerTuning tuning { "guitar", "Guitar", 6, { 40, 45, 50, 55, 59, 64 } };
    int stringCount = 6;
    double referenceHz = 440.0;
};
} // namespace veldra
