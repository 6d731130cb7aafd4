#pragma once
// A fuzz loop's seeded choices: pick (n) is one of 0..n−1, uniformly, and 0 for n = 0 (which
// still takes a draw, so a loop's sequence depends only on its seed and its calls).
#include <cstddef>
#include <random>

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
} // namespace quen::test
