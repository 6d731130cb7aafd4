#pragma once
// Uniform noise in [−amplitude, amplitude) from a seeded mt19937: the same samples for a given
// seed on every machine the standard library's distribution gives them on.
#include <cstddef>
#include <random>
#include <vector>

namespace quen::test
{
inline std::vector<float> noise (std::size_t n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}
} // namespace quen::test
