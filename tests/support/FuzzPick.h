#pragma once
// A fuzz loop's seeded choices: pick (n) is one of 0..n−1, uniformly, and 0 for n = 0 (which
// still takes a draw, so a loop's sequence depends only on its seed and its calls).
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

namespace quen::test
{
template <typename Rng>
std::size_t pickBelow (Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t> (0, n == 0 ? 0 : n - 1) (rng);
}

struct FuzzPick
{
    explicit FuzzPick (unsigned seed) : rng (seed) {}
    std::size_t operator() (std::size_t n) { return pickBelow (rng, n); }

    std::mt19937 rng;
};

// One to four edits of a text from `seed`: a byte set at random, one of `pieces` inserted, up to
// 16 bytes cut, the text cut short, or up to `longestSplice` bytes of the seed inserted.
inline std::string editedText (const std::string& seed, FuzzPick& pick, std::initializer_list<std::string> pieces, std::size_t longestSplice)
{
    std::string text = seed;
    for (int edits = 1 + (int) pick (4); edits-- > 0;)
    {
        const std::size_t at = pick (text.size() + 1);
        switch (pick (5))
        {
            case 0: if (! text.empty()) text[pick (text.size())] = (char) pick (256); break;
            case 1: text.insert (at, pieces.begin()[pick (pieces.size())]); break;
            case 2: if (at < text.size()) text.erase (at, 1 + pick (16)); break;
            case 3: text.resize (at); break;
            default: { const std::size_t from = pick (seed.size()); text.insert (at, seed.substr (from, 1 + pick (longestSplice))); }
        }
    }
    return text;
}
} // namespace quen::test
