#pragma once
// How long each time-bounded fuzz loop runs: QUEN_FUZZ_SECONDS when it is a positive number of
// seconds, else 2. Where its mutations start: QUEN_FUZZ_SEED when it is set to a number, else the
// loop's own seed, so a longer run by hand can go beyond the inputs the fixed seeds reach (and a
// finding is met again with the same seed).
#include <cstdint>
#include <cstdlib>

namespace quen::test
{
inline double fuzzSeconds()
{
    const char* env = std::getenv ("QUEN_FUZZ_SECONDS");
    const double s = env != nullptr ? std::atof (env) : 0.0;
    return s > 0.0 ? s : 2.0;
}

inline std::uint32_t fuzzSeed (std::uint32_t own)
{
    const char* env = std::getenv ("QUEN_FUZZ_SEED");
    char* end = nullptr;
    const unsigned long long seed = env != nullptr ? std::strtoull (env, &end, 10) : 0;
    return env != nullptr && *env != '\0' && end != nullptr && *end == '\0' ? static_cast<std::uint32_t> (seed) : own;
}
} // namespace quen::test
