// Forward + inverse real FFT of N = 256 … 4096: RealFftEngine against raw FFTW (r2c + c2r on
// its own aligned buffers, measured plans), raw FFTW with estimated plans (the planning ours
// uses, so that its plans never depend on a timing) and juce::dsp::FFT. Target: ours within
// 15 % of FFTW.
#include "BenchRatios.h"

#include "dsp/core/AlignedBuffer.h"
#include "dsp/core/RealFftEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <string>
#include <vector>

namespace
{
using veldra::dsp::AlignedBuffer;

// The fixed seed gives every implementation the same input at a given size.
std::vector<float> noise (int n) { return quen::bench::noise (static_cast<std::size_t> (n), 1); }

void ours (benchmark::State& state, int n)
{
    veldra::dsp::RealFftEngine engine;
    engine.setup (n);
    const auto x = noise (n);
    // The spectrum takes n floats here, whereas FFTW below needs n / 2 + 1 complex values, 129 for
    // n = 256.
    AlignedBuffer time (static_cast<std::size_t> (n)), spectrum (static_cast<std::size_t> (n));
    std::copy (x.begin(), x.end(), time.data());
    for (auto _ : state)
    {
        engine.forward (time.data(), spectrum.data());
        // Writes back over the input, so each iteration transforms the previous round trip's
        // result.
        engine.inverse (spectrum.data(), time.data());
        benchmark::DoNotOptimize (time.data());
    }
}

void fftw (benchmark::State& state, int n, unsigned flags)
{
    float* in = fftwf_alloc_real (static_cast<std::size_t> (n));
    float* out = fftwf_alloc_real (static_cast<std::size_t> (n));
    fftwf_complex* spec = fftwf_alloc_complex (static_cast<std::size_t> (n / 2 + 1));
    // Planning with FFTW_MEASURE overwrites the arrays, so both plans are made before the input is
    // copied in.
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d (n, in, spec, flags);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d (n, spec, out, flags);
    const auto x = noise (n);
    std::copy (x.begin(), x.end(), in);
    for (auto _ : state)
    {
        fftwf_execute (fwd);
        // The complex-to-real transform may destroy `spec`, which the next forward transform
        // rebuilds. `in` keeps its contents because the result goes to `out`.
        fftwf_execute (inv);
        benchmark::DoNotOptimize (out);
    }
    fftwf_destroy_plan (fwd);
    fftwf_destroy_plan (inv);
    fftwf_free (in);
    fftwf_free (out);
    fftwf_free (spec);
}

void juceFft (benchmark::State& state, int n)
{
    // JUCE takes the order, not the size: 256 becomes 8. This works only for powers of two.
    juce::dsp::FFT fft (static_cast<int> (std::log2 (n)));
    // JUCE's real-only transforms work in place and need room for 2 * n floats, though the input
    // fills just the first n.
    std::vector<float> buf (static_cast<std::size_t> (2 * n), 0.0f);
    const auto x = noise (n);
    std::copy (x.begin(), x.end(), buf.begin());
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (buf.data(), true);
        fft.performRealOnlyInverseTransform (buf.data());
        benchmark::DoNotOptimize (buf.data());
    }
}

// Initialising this constant runs the lambda before main(), so the benchmarks are registered by
// the time runWithRatios() starts. Doubling n gives five sizes with four benchmarks each.
const bool registered = []
{
    for (int n = 256; n <= 4096; n *= 2)
    {
        const std::string key = std::string ("N").append (std::to_string (n));
        benchmark::RegisterBenchmark (("ours/" + key).c_str(), ours, n);
        benchmark::RegisterBenchmark (("fftw/" + key).c_str(), fftw, n, FFTW_MEASURE);
        benchmark::RegisterBenchmark (("fftw-estimate/" + key).c_str(), fftw, n, FFTW_ESTIMATE);
        benchmark::RegisterBenchmark (("juce/" + key).c_str(), juceFft, n);
    }
    return true;
}();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
