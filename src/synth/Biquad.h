#pragma once
// Second-order filter sections of cabinet synthesis: the Audio EQ Cookbook designs and the
// Butterworth high and low passes built from them. Pure functions, any thread.
#include <string_view>
#include <vector>

namespace cabir::synth
{
// One normalised section (a0 = 1); a list of sections runs in list order.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// "hp", "lp", "peak", "lowshelf" or "highshelf", compared exactly; any other text gives the
// pass-through section.
Biquad designBiquad (std::string_view type, double f0, double q, double gainDb, double fs);

// Appends one high or low pass of `slopeDbPerOctave` at f0, at 48 kHz: a first-order section up
// to 6 dB/octave, Butterworth pairs from 12 up, nothing in between.
void addPassBiquads (std::vector<Biquad>& list, bool highPass, double slopeDbPerOctave, double f0);

// Runs every section over the whole buffer in turn, each from zero state (transposed direct form II).
void runBiquads (const std::vector<Biquad>& list, std::vector<double>& samples);
} // namespace cabir::synth
