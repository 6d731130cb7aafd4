/*
 * Holds the tunings and turns stored settings into usable ones, with a fallback instead of an
 * error. An id is matched within one product's rows, while the reference and the floor share one
 * nearest-value search. That search settles ties by list order, so the order of the candidates
 * matters.
 */
#include "tuner/TunerTuning.h"

#include <cstdlib>

namespace veldra
{
// guitarFirst, bassFirst and the two counts address this table by position, so adding or moving a
// row means changing them too.
const std::array<TunerTuning, 9> tunerTunings { {
    { "guitar", "Guitar standard", 6, { 40, 45, 50, 55, 59, 64 } },
    { "guitar-drop-d", "Guitar drop D", 6, { 38, 45, 50, 55, 59, 64 } },
    { "guitar-half-down", "Guitar half step down", 6, { 39, 44, 49, 54, 58, 63 } },
    { "guitar-whole-down", "Guitar whole step down", 6, { 38, 43, 48, 53, 57, 62 } },
    { "bass-4", "Bass 4 strings", 4, { 28, 33, 38, 43, 0, 0 } },
    { "bass-5", "Bass 5 strings", 5, { 23, 28, 33, 38, 43, 0 } },
    { "bass-6", "Bass 6 strings", 6, { 23, 28, 33, 38, 43, 48 } },
    { "bass-drop-d", "Bass drop D", 4, { 26, 33, 38, 43, 0, 0 } },
    { "bass-half-down", "Bass half step down", 4, { 27, 32, 37, 42, 0, 0 } },
} };

namespace tuning
{
    namespace
    {
        // The first candidate strictly nearer than every earlier one wins.
        template <std::size_t N>
        int nearest (int value, const std::array<int, N>& candidates) noexcept
        {
            int best = candidates[0];
            long bestDistance = std::labs ((long) value - best);
            for (int c : candidates)
            {
                const long d = std::labs ((long) value - c);
                if (d < bestDistance)
                {
                    best = c;
                    bestDistance = d;
                }
            }
            return best;
        }
    } // namespace

    int rowFor (std::string_view id, bool bass) noexcept
    {
        // A bass id looked up with bass false gives row 0, since only rows 0 to 3 are searched.
        const int first = bass ? bassFirst : guitarFirst;
        const int count = bass ? bassCount : guitarCount;
        for (int r = first; r < first + count; ++r)
            if (! id.empty() && id == tunerTunings[(std::size_t) r].id)
                return r;
        return first;
    }

    int storedDisplay (int stored) noexcept { return stored == 1 ? 1 : 0; }

    int snapReference (int stored) noexcept
    {
        // For 434, 440 is 6 away, 432 takes over at 2, and 436, also 2 away, cannot displace it.
        static constexpr std::array<int, 12> candidates { 440, 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
        return nearest (stored, candidates);
    }

    int snapFloor (int stored) noexcept
    {
        static constexpr std::array<int, 4> candidates { -80, -70, -60, -50 };
        return nearest (stored, candidates);
    }
} // namespace tuning
} // namespace veldra
