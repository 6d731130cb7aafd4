#pragma once
// The numerical routines of the cabinet renderer: its own radix-2 complex FFT, the real-cepstrum
// minimum phase, the integer hash and xorshift generator with their seeding, the image sources
// of the rectangular room and the spectra of the room's diffuse tail and of a decaying noise
// tail. Every constant, order and seed here reaches the impulse response bit for bit, so the
// same description sounds the same on every machine. Pure functions, any thread.
#include <complex>
#include <cstdint>
#include <vector>

#include "synth/CabDescription.h"

namespace cabir::synth
{
using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

// In place, length a power of two; forward kernel e^(-2 pi i k t / N), inverse e^(+...), no scaling.
void fftInPlace (Spectrum& values, bool inverse);
// From n/2 + 1 magnitudes (bins 0 .. n/2) the n-value minimum-phase spectrum.
Spectrum minimumPhase (const std::vector<double>& magnitude, std::size_t n);

std::uint32_t hash32 (std::uint32_t x);   // the lowbias32 mixer

struct XorShift32
{
    std::uint32_t state = 0;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double draw() { return next() * 0x1p-31 - 1.0; }   // in [-1, 1)
};

// The low 32 bits of nearest(v * 1000 + 1000000): one parameter value as a seed word.
std::uint32_t paramWord (double v);
// FNV-1a over whole 32-bit words.
std::uint32_t fnvWords (std::initializer_list<std::uint32_t> words);

struct ImageSource
{
    double x = 0.0, y = 0.0, z = 0.0;
    double gain = 1.0;          // the image's facing: flipped by each mirroring in a wall parallel to the baffle
    std::int32_t order = 0;     // reflections off walls and ceiling, the floor not counted
    std::int32_t floorHits = 0;
};

struct RoomWalls
{
    double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0, zLow = 0.0, zHigh = 0.0;
};

// The 23 first- and second-order images of a point source, the lone floor image left out.
std::vector<ImageSource> imageSources (const RoomWalls& walls, double x, double y, double z, double gain);

struct RoomTailInput
{
    double volume = 0.0, surface = 0.0;   // m^3, m^2
    const Cab* cab = nullptr;
    double distance = 0.0;                // microphone to the first driver's cone apex, m
    double onset = 0.0, full = 0.0;       // s
    std::size_t n = 0;
    const std::vector<double>* noise = nullptr;
    std::size_t count = 0;                // noise samples used for the energy
    std::size_t limit = 0;                // samples stored
};

Spectrum roomTailSpectrum (const RoomTailInput& input, double absorption);
Spectrum noiseTailSpectrum (const Cab& cab, std::size_t n, std::uint32_t seed, double decayMs);

// nearest(x): halves away from zero.
inline long long nearest (double x) { return std::llround (x); }
} // namespace cabir::synth
