// cab_prerender renders the bass factory cabinets when the product is built, exactly as the
// processor's cabinet pool renders a committed choice (a fresh pair renderer, the full length),
// and writes them into one file that the processor compiles in: a new instance then finds its
// channel's cabinet already made, and only a cabinet the user changes is rendered while they play.
//
// usage: cab_prerender OUT
// OUT: "QCR1", the entry count, then per entry the choice's canonical cabinet text, the WAV image
// and the two weighted microphone responses (empty for one microphone); every count a 32-bit
// little-endian word, the responses 32-bit floats.
#include "synth/CabImpulse.h"
#include "synth/CabinetFile.h"
#include "synth/FactoryCabinets.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void putWord (std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<char> ((v >> (8 * i)) & 0xff));
}

void putBytes (std::string& out, const void* data, std::size_t size)
{
    putWord (out, static_cast<std::uint32_t> (size));
    out.append (static_cast<const char*> (data), size);
}

void putFloats (std::string& out, const std::vector<float>& v)
{
    putWord (out, static_cast<std::uint32_t> (v.size()));
    for (float x : v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, 4);
        putWord (out, bits);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: cab_prerender OUT\n");
        return 1;
    }
    const auto& cabinets = cabir::factoryCabinets (1);
    std::string out = "QCR1";
    putWord (out, static_cast<std::uint32_t> (cabinets.size()));
    for (const auto& cabinet : cabinets)
    {
        cabir::synth::PairRenderer renderer;
        const auto made = cabir::synth::synthesiseCab (renderer, cabinet.state, false);
        const auto text = cabir::toml::writeState (cabinet.state);
        putBytes (out, text.data(), text.size());
        putBytes (out, made.wav.data(), made.wav.size());
        putFloats (out, made.micA);
        putFloats (out, made.micB);
    }
    // Through a temporary file, so an interrupted build never leaves half a table behind.
    const std::string path = argv[1], partial = path + ".partial";
    {
        std::ofstream file (partial, std::ios::binary | std::ios::trunc);
        file.write (out.data(), static_cast<std::streamsize> (out.size()));
        if (! file)
        {
            std::fprintf (stderr, "cab_prerender: cannot write '%s'\n", partial.c_str());
            return 2;
        }
    }
    if (std::rename (partial.c_str(), path.c_str()) != 0)
    {
        std::fprintf (stderr, "cab_prerender: cannot write '%s'\n", path.c_str());
        return 2;
    }
    return 0;
}
