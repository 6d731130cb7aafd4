#pragma once
// How long each time-bounded fuzz loop runs: QUEN_FUZZ_SECONDS when it is a positive number of
// seconds, else 2.
#include <cstdlib>

namespace quen::test
{
inline double fuzzSeconds()
{
    const char* env = std::getenv ("QUEN_FUZZ_SECONDS");
    const double s = env != nullptr ? std::atof (env) : 0.0;
    return s > 0.0 ? s : 2.0;
}
} // namespace quen::test
