/*
 * Probes the CPU and environment on the first simdPath() call and answers later calls from that
 * stored result.
 */
#include "dsp/core/SimdPath.h"

#include "simd/Avx512.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace veldra::dsp
{
namespace
{
SimdPath choosePath() noexcept
{
    // hasWide calls this during static initialisation, so the CPU data is filled in before the
    // queries.
    __builtin_cpu_init();
    SimdPath widest = SimdPath::portable;
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        widest = kestrune::simd::avx512Emulated || (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
                     ? SimdPath::avx512
                     : SimdPath::avx2;
    const char* forced = std::getenv ("QUEN_SIMD");
    if (forced == nullptr)
        return widest;
    // Any other text, "avx512" included, means no cap.
    const SimdPath asked = std::strcmp (forced, "portable") == 0 ? SimdPath::portable
                           : std::strcmp (forced, "avx2") == 0   ? SimdPath::avx2
                                                                 : widest;
    // Relies on the enumerators running narrowest to widest: "avx2" on a portable-only CPU gives
    // portable.
    return std::min (asked, widest);
}
} // namespace

SimdPath simdPath() noexcept
{
    static const SimdPath path = choosePath();
    return path;
}
} // namespace veldra::dsp
