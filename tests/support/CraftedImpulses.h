#pragma once
// Crafted impulse files, shared by the reader's tests, the import's tests and the reader's fuzz
// loop (which starts from them): headers that claim more samples than the bytes hold, float files
// with non-finite or absurd samples, and a 64-bit float file.
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quen::test
{
inline juce::MemoryBlock blockOf (const std::vector<std::uint8_t>& bytes) { return { bytes.data(), bytes.size() }; }

// A mono WAV: a 16-byte format chunk (tag 1 PCM, 3 float), then the data chunk stating
// `claimed` bytes (the data's own size when negative).
inline juce::MemoryBlock riffWav (int formatTag, int bits, int rate, const juce::MemoryBlock& data, juce::int64 claimed = -1)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + data.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (static_cast<short> (formatTag));
    out.writeShort (1);
    out.writeInt (rate);
    out.writeInt (rate * bits / 8);
    out.writeShort (static_cast<short> (bits / 8));
    out.writeShort (static_cast<short> (bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (claimed >= 0 ? claimed : static_cast<juce::int64> (data.getSize())));
    out << data;
    return out.getMemoryBlock();
}

// A decaying alternating impulse of n samples.
inline std::vector<double> decay (int n)
{
    std::vector<double> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = std::exp (-i / 400.0) * (i % 2 ? 1.0 : -1.0);
    return x;
}

template <typename T>
juce::MemoryBlock samplesOf (const std::vector<double>& x, double scale = 1.0)
{
    juce::MemoryBlock b;
    for (double v : x)
    {
        const T s = static_cast<T> (v * scale);
        b.append (&s, sizeof s);
    }
    return b;
}

struct CraftedImpulse
{
    const char* name;
    juce::MemoryBlock bytes;
};

inline std::vector<CraftedImpulse> craftedImpulses()
{
    auto withInf = decay (4800);
    withInf[100] = std::numeric_limits<double>::infinity();
    juce::MemoryBlock pcm100, pcm318;
    for (int i = 0; i < 100; ++i)
        pcm100.append ("\x00\x10\x00", 3);
    for (int i = 0; i < 318; ++i)
        pcm318.append ("\x00\x10\x00", 3);
    pcm318.append ("\x00\x10", 2);   // 1,000 bytes in all
    return {
        { "claims 4800 holds 100", riffWav (1, 24, 48000, pcm100, 4800 * 3) },
        { "1000 bytes", riffWav (1, 24, 48000, pcm318, 4800 * 3) },
        { "64-bit float", riffWav (3, 64, 48000, samplesOf<double> (decay (4800))) },
        { "one +Inf", riffWav (3, 32, 48000, samplesOf<float> (withInf)) },
        { "all NaN", riffWav (3, 32, 48000, samplesOf<float> (std::vector<double> (4800, std::nan ("")))) },
        { "scaled by 1e30", riffWav (3, 32, 48000, samplesOf<float> (decay (4800), 1e30)) },
    };
}
inline juce::MemoryBlock craftedImpulse (const char* name)
{
    for (auto& c : craftedImpulses())
        if (juce::String (c.name) == name)
            return c.bytes;
    return {};
}
} // namespace quen::test
