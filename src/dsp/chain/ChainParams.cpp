/*
 * Swaps NaN and infinite parameter values for finite ones in the shared cells themselves, so later
 * readers see the replacement. add gathers the entries, and apply walks them.
 */
#include "dsp/chain/ChainParams.h"

#include <cstring>

namespace veldra::dsp
{
bool FiniteGuard::keepsLastFinite (const char* id) noexcept
{
    static constexpr const char* kept[] = { "octave", "filter", "chorus", "comp", "comp_threshold", "comp_ratio" };
    if (id == nullptr)
        return false;
    for (const char* k : kept)
        if (std::strcmp (k, id) == 0)
            return true;
    return false;
}

void FiniteGuard::add (Cell cell, float defaultValue, bool rememberLast)
{
    // lastFinite starts at the default, so a cell that turns non-finite before any finite value
    // was seen gets the default.
    if (cell != nullptr)
        entries.push_back ({ cell, defaultValue, (std::uint8_t) (rememberLast ? 1 : 0), defaultValue });
}

void FiniteGuard::apply() noexcept
{
    for (auto& e : entries)
    {
        const float v = e.cell->load (std::memory_order_relaxed);
        if (! std::isfinite (v))
            e.cell->store (e.rememberLast != 0 ? e.lastFinite : e.fallback, std::memory_order_relaxed);
        else if (e.rememberLast != 0)
            e.lastFinite = v;
    }
}
} // namespace veldra::dsp
