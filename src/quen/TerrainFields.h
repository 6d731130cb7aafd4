#pragma once
// The field generators under the terrain map makers, exposed for their tests.
#include <cstdint>
#include <vector>

namespace veldra::quen::world
{
using Field = std::vector<float>; // 256 x 256 singles, row-major, g[row * 256 + column]

// A wrapping diamond-square fractal driven by the Mulberry32 generator; g[0][0] stays 0.
Field diamondSquare (std::uint32_t seed, double roughness);
// Maps the field onto [0, 1] in single precision, reaching both ends.
void normalise (Field& field);
// A diamond-square field smeared by `passes` three-tap passes (at least one), normalised.
Field baseLayer (std::uint32_t seed, int passes, double roughness);
// Periodic value noise with px x py lattice cells over the unit square.
double valueNoise (double u, double v, double px, double py, double seed);
} // namespace veldra::quen::world
