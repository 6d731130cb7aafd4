// Writes the results of the fast maths and the filter sections, as raw bytes, to the file named
// on the command line. Built twice (plain and -march=native); the two dumps must be identical.
#include "dsp/core/CutFilterPair.h"
#include "dsp/core/FastMath.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

using namespace veldra::dsp;

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: maths_dump OUT\n");
        return 1;
    }
    std::vector<double> out;

    // Arguments from a fixed integer sequence, so nothing depends on the library's maths.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state]
    {
        state ^= state << 13; state ^= state >> 7; state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i)
    {
        const double u = static_cast<double> (next() >> 11) * (1.0 / 9007199254740992.0);   // [0, 1)
        out.push_back (fastSin ((u - 0.5) * 2000.0));
        out.push_back (fastTan ((u - 0.5) * 20.0));
        out.push_back (fastExp2 ((u - 0.5) * 2100.0));
        out.push_back (fastLog2 (u * 1e6 + 1e-300));
        out.push_back (fastLog2 (u * 4.9406564584124654e-320));
    }

    // Filter sections: a glide, a fade-in, a fade-out and a corner at the top clamp, in blocks of
    // varying length so the 32-sample grid crosses block boundaries.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        CutFilterPair pair;
        pair.prepare (fs);
        std::vector<float> left (1000), right (1000);
        float* ch[] = { left.data(), right.data() };
        CutFilterPair::Settings s { true, 80.0, true, 12000.0 };
        long t = 0;
        for (int block = 0; block < 400; ++block)
        {
            const int n = 1 + static_cast<int> (next() % 999);
            for (int i = 0; i < n; ++i, ++t)
            {
                left[i] = static_cast<float> (fastSin (0.031 * static_cast<double> (t)));
                right[i] = static_cast<float> (static_cast<double> (next() >> 40) * (1.0 / 16777216.0) - 0.5);
            }
            if (block == 50) s.hpHz = 900.0;
            if (block == 120) s.lpOn = false;
            if (block == 200) { s.lpOn = true; s.lpHz = 40000.0; }
            if (block == 300) s.hpOn = false;
            pair.process (ch, 2, n, s);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (left[i]);
                out.push_back (right[i]);
            }
            out.push_back (pair.highPassSection.currentHz);
            out.push_back (pair.lowPassSection.channel[0].b0);
        }
    }

    std::FILE* f = std::fopen (argv[1], "wb");
    if (f == nullptr)
        return 2;
    const bool ok = std::fwrite (out.data(), sizeof (double), out.size(), f) == out.size();
    return std::fclose (f) == 0 && ok ? 0 : 2;
}
