#pragma once
// Audio files built byte by byte for the audio road's tests and fuzz loops (standard library
// only): WAV and AIFF chunk builders, legal files of each flavour, the crafted headers found to
// crash, hang or exhaust the framework's own readers (each with the start of the refusal the road
// gives it), and the mutation the fuzz loops apply to them.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quen::test::audio
{
using Bytes = std::vector<std::uint8_t>;

inline void put (Bytes& b, std::uint64_t v, int bytes, bool bigEndian = false)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back (static_cast<std::uint8_t> (v >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

inline Bytes text (const char* s) { return Bytes (s, s + std::strlen (s)); }

inline Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// One chunk: its id, its body and, when set, the size its header states instead of the body's.
struct Chunk
{
    std::string id;
    Bytes body;
    std::optional<std::uint32_t> stated = std::nullopt;
    bool pad = true;   // an odd body gets its pad byte
};

inline Bytes chunks (const std::vector<Chunk>& list, bool bigEndian)
{
    Bytes b;
    for (const auto& c : list)
    {
        b = b + text (c.id.c_str());
        put (b, c.stated.value_or (static_cast<std::uint32_t> (c.body.size())), 4, bigEndian);
        b = b + c.body;
        if (c.pad && (c.body.size() & 1) != 0)
            b.push_back (0);
    }
    return b;
}

// "RIFF" (or "RF64") size "WAVE" and the chunks; the size is the true one unless given.
inline Bytes riff (const std::vector<Chunk>& list, const char* magic = "RIFF", std::optional<std::uint32_t> stated = std::nullopt)
{
    const auto body = text ("WAVE") + chunks (list, false);
    Bytes b = text (magic);
    put (b, stated.value_or (static_cast<std::uint32_t> (body.size())), 4);
    return b + body;
}

// "FORM" size "AIFF"/"AIFC" and the big-endian chunks.
inline Bytes form (const std::vector<Chunk>& list, const char* type = "AIFF")
{
    const auto body = text (type) + chunks (list, true);
    Bytes b = text ("FORM");
    put (b, body.size(), 4, true);
    return b + body;
}

inline Bytes fmt (int tag, int channels, std::uint32_t rate, int bits, int blockAlign = -1, std::uint32_t byteRate = 0)
{
    const int align = blockAlign >= 0 ? blockAlign : channels * ((bits + 7) / 8);
    Bytes b;
    put (b, static_cast<std::uint32_t> (tag), 2);
    put (b, static_cast<std::uint32_t> (channels), 2);
    put (b, rate, 4);
    put (b, byteRate != 0 ? byteRate : rate * static_cast<std::uint32_t> (align), 4);
    put (b, static_cast<std::uint32_t> (align), 2);
    put (b, static_cast<std::uint32_t> (bits), 2);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE: container bits, valid bits and the sub-format's tag (1 PCM, 3 float).
inline Bytes extensible (int channels, std::uint32_t rate, int containerBits, int validBits, int subTag)
{
    auto b = fmt (0xfffe, channels, rate, containerBits);
    put (b, 22, 2);
    put (b, static_cast<std::uint32_t> (validBits), 2);
    put (b, 0, 4);   // channel mask
    put (b, static_cast<std::uint32_t> (subTag), 4);
    const std::uint8_t suffix[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    b.insert (b.end(), suffix, suffix + 12);
    return b;
}

// An 80-bit IEEE extended number, as an AIFF states its rate.
inline Bytes extended (double v)
{
    Bytes b;
    if (v == 0.0)
        return Bytes (10, 0);
    int exponent = 0;
    const double mantissa = std::frexp (v, &exponent);   // v = mantissa · 2^exponent, 0.5 <= mantissa < 1
    put (b, static_cast<std::uint32_t> (exponent - 1 + 16383), 2, true);
    put (b, static_cast<std::uint64_t> (std::ldexp (mantissa, 64)), 8, true);
    return b;
}

inline Bytes comm (int channels, std::uint32_t frames, int bits, double rate, const char* compression = nullptr)
{
    Bytes b;
    put (b, static_cast<std::uint16_t> (static_cast<std::int16_t> (channels)), 2, true);
    put (b, frames, 4, true);
    put (b, static_cast<std::uint32_t> (bits), 2, true);
    b = b + extended (rate);
    if (compression != nullptr)
        b = b + text (compression) + Bytes { 0, 0 };   // the type and an empty name
    return b;
}

inline Bytes ssnd (const Bytes& frames, std::uint32_t offset = 0)
{
    Bytes b;
    put (b, offset, 4, true);
    put (b, 0, 4, true);
    return b + Bytes (offset, 0) + frames;
}

// n 16-bit samples of a slow ramp, little- or big-endian.
inline Bytes pcm16 (int n, bool bigEndian = false)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        put (b, static_cast<std::uint16_t> (static_cast<std::int16_t> (i * 97 - 16000)), 2, bigEndian);
    return b;
}

struct Crafted
{
    const char* name;
    Bytes bytes;
    const char* refusal;   // the start of the road's refusal
};

// The headers that crashed, hung or exhausted the framework's readers.
inline std::vector<Crafted> craftedAudio()
{
    const double rate48k = 48000.0;
    const std::uint32_t huge = 0xC0000000u;   // 3 GiB
    return {
        // Bits 65 with a byte rate of INT_MIN over a rate of -1: the framework divides them.
        { "bits 65", riff ({ { "fmt ", fmt (1, 1, 0xffffffffu, 65, 1, 0x80000000u) } }), "states 65 bits per sample" },
        // A LIST/adtl chunk claiming more bytes than remain: the framework's walk never ends.
        { "adtl past the end", riff ({ { "LIST", text ("adtl"), 1000 } }), "has a 'LIST' chunk of 1000 bytes" },
        // COMM of size 0, its fields then read from what follows: a frame of 0 bytes.
        { "COMM of 0 bytes", form ({ { "COMM", comm (1, 10, 4, rate48k), 0 } }), "has a COMM chunk of 0 bytes" },
        // COMM with 48000 bits and no SSND: the framework's read loop never advances.
        { "bits 48000 without SSND", form ({ { "COMM", comm (1, 10, 48000, rate48k) }, { "ANNO", text ("crafted!") } }),
          "states 48000 bits per sample" },
        // Metadata chunks claiming 3 GiB before the samples: the framework allocates the claim.
        { "bext of 3 GiB", riff ({ { "fmt ", fmt (1, 1, 48000, 16) }, { "bext", Bytes (16, 0), huge }, { "data", pcm16 (8) } }),
          "has a 'bext' chunk of 3221225472 bytes" },
        { "smpl of 3 GiB", riff ({ { "fmt ", fmt (1, 1, 48000, 16) }, { "smpl", Bytes (16, 0), huge }, { "data", pcm16 (8) } }),
          "has a 'smpl' chunk of 3221225472 bytes" },
        { "cue of 3 GiB", riff ({ { "fmt ", fmt (1, 1, 48000, 16) }, { "cue ", Bytes (16, 0), huge }, { "data", pcm16 (8) } }),
          "has a 'cue ' chunk of 3221225472 bytes" },
        { "inst of 3 GiB", riff ({ { "fmt ", fmt (1, 1, 48000, 16) }, { "inst", Bytes (16, 0), huge }, { "data", pcm16 (8) } }),
          "has a 'inst' chunk of 3221225472 bytes" },
        { "AIFF INST of 3 GiB", form ({ { "COMM", comm (1, 8, 16, rate48k) }, { "INST", Bytes (20, 0), huge }, { "SSND", ssnd (pcm16 (8, true)) } }),
          "has a 'INST' chunk of 3221225472 bytes" },
        { "0xFFFF channels", riff ({ { "fmt ", fmt (1, 0xffff, 48000, 16) }, { "data", {} } }), "has 65535 channels" },
        { "-1 channels (AIFF)", form ({ { "COMM", comm (-1, 10, 16, rate48k) }, { "SSND", ssnd ({ 0, 0 }) } }), "has -1 channels" },
        { "rate 0", riff ({ { "fmt ", fmt (1, 1, 0, 16) }, { "data", pcm16 (8) } }), "has a sample rate of 0 Hz" },
        { "AIFF rate infinite", form ({ { "COMM", Bytes { 0, 1, 0, 0, 0, 8, 0, 16, 0x7f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0 } }, { "SSND", ssnd (pcm16 (8, true)) } }),
          "has no sample rate" },
        { "16-bit float", riff ({ { "fmt ", fmt (3, 1, 48000, 16) }, { "data", pcm16 (8) } }), "has 16-bit floating-point samples" },
        { "12-bit in blocks of 1", riff ({ { "fmt ", fmt (1, 1, 48000, 12, 1) }, { "data", pcm16 (8) } }), "has a block align of 1 bytes" },
        { "mu-law", riff ({ { "fmt ", fmt (7, 1, 8000, 8) }, { "data", Bytes (8, 0xff) } }), "is a WAV of format 0x0007" },
        { "AIFF-C ulaw", form ({ { "COMM", comm (1, 8, 8, 8000.0, "ulaw") }, { "SSND", ssnd (Bytes (8, 0xff)) } }, "AIFC"),
          "is an AIFF-C file compressed as 'ulaw'" },
        { "short fmt", riff ({ { "fmt ", Bytes (12, 1) }, { "data", pcm16 (8) } }), "has a format chunk of 12 bytes" },
        { "short extensible", riff ({ { "fmt ", fmt (0xfffe, 1, 48000, 16) }, { "data", pcm16 (8) } }), "has an extensible format chunk of 16" },
        { "no data", riff ({ { "fmt ", fmt (1, 1, 48000, 16) }, { "LIST", text ("INFO") } }), "is a WAV without a data chunk" },
        { "no fmt", riff ({ { "data", pcm16 (8) } }), "is a WAV without a format chunk" },
        { "COMM without SSND", form ({ { "COMM", comm (1, 10, 16, rate48k) }, { "ANNO", text ("crafted!") } }),
          "is an AIFF file without an SSND chunk" },
        { "SSND without COMM", form ({ { "SSND", ssnd (pcm16 (8, true)) } }), "is an AIFF file without a COMM chunk" },
        { "text", text ("not audio at all"), "is not a WAV or AIFF file" },
    };
}
// Small legal files of every flavour the road reads: chunk orders, odd chunks, bit depths,
// extensible, float and AIFF-C.
inline std::vector<Bytes> legalAudio()
{
    const auto data = pcm16 (64);
    return {
        riff ({ { "fmt ", fmt (1, 2, 44100, 16) }, { "LIST", text ("INFOodd") }, { "data", data } }),
        riff ({ { "data", data }, { "fmt ", fmt (1, 1, 48000, 24) } }),
        riff ({ { "fmt ", fmt (1, 1, 48000, 12, 2) }, { "data", data } }),
        riff ({ { "fmt ", extensible (2, 96000, 32, 24, 1) }, { "data", data } }),
        riff ({ { "fmt ", fmt (3, 1, 48000, 64) }, { "data", data } }),
        riff ({ { "fmt ", fmt (1, 4, 8000, 8) }, { "cue ", Bytes (28, 0) }, { "data", data } }),
        form ({ { "COMM", comm (2, 32, 16, 44100) }, { "SSND", ssnd (pcm16 (64, true)) } }),
        form ({ { "SSND", ssnd (pcm16 (64, true), 2) }, { "COMM", comm (1, 64, 12, 22050) } }),
        form ({ { "COMM", comm (1, 16, 32, 48000, "fl32") }, { "SSND", ssnd (data) } }, "AIFC"),
        form ({ { "COMM", comm (1, 64, 16, 48000, "sowt") }, { "SSND", ssnd (data) } }, "AIFC"),
    };
}

// One to three edits: a byte, a header field set to a boundary value (where sizes, counts and
// rates live), a cut, an insertion, a truncation or a splice from another seed; mostly within
// the first 80 bytes, where the chunk headers and formats are.
template <typename Rng>
void mutate (Bytes& b, const std::vector<Bytes>& seeds, Rng& rng)
{
    auto pick = [&] (std::size_t n) { return pickBelow (rng, n); };
    static constexpr std::uint32_t boundary[] = { 0, 1, 2, 7, 8, 64, 65, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u, 0xfffffff8u, 0xffffffffu, 999999999 };
    auto at = [&] { return pick (4) == 0 ? pick (b.size() + 1) : pick (std::min<std::size_t> (b.size() + 1, 80)); };
    for (int m = 1 + static_cast<int> (pick (3)); m-- > 0;)
    {
        const std::size_t i = at();
        switch (pick (6))
        {
            case 0: if (! b.empty()) b[pick (b.size())] = static_cast<std::uint8_t> (pick (256)); break;
            case 1: if (i + 4 <= b.size()) { const auto v = boundary[pick (std::size (boundary))]; std::memcpy (&b[i], &v, pick (2) == 0 ? 2 : 4); } break;
            case 2: if (i < b.size()) b.erase (b.begin() + static_cast<std::ptrdiff_t> (i), b.begin() + static_cast<std::ptrdiff_t> (std::min (b.size(), i + 1 + pick (16)))); break;
            case 3: b.insert (b.begin() + static_cast<std::ptrdiff_t> (i), 1 + pick (8), static_cast<std::uint8_t> (pick (256))); break;
            case 4: b.resize (pick (b.size() + 1)); break;
            default:
            {
                const auto& other = seeds[pick (seeds.size())];
                const std::size_t from = pick (other.size());
                b.insert (b.begin() + static_cast<std::ptrdiff_t> (i), other.begin() + static_cast<std::ptrdiff_t> (from),
                          other.begin() + static_cast<std::ptrdiff_t> (std::min (other.size(), from + 1 + pick (32))));
            }
        }
    }
}

using quen::test::fuzzSeconds;

// A fuzz loop's seeds: the legal files first, then the crafted ones.
struct FuzzSeeds
{
    std::vector<Bytes> all;
    std::size_t legal = 0;   // how many of `all`, from the front, are legal files
};

inline FuzzSeeds fuzzSeeds()
{
    FuzzSeeds seeds { legalAudio(), 0 };
    seeds.legal = seeds.all.size();
    for (const auto& c : craftedAudio())
        seeds.all.push_back (c.bytes);
    return seeds;
}

// The next input of a fuzz loop: each seed as it is first, then mutations; every 8th run starts
// again from a seed, a legal one three times in four, so the mutations reach the decoder as well
// as the refusals.
template <typename Rng>
const Bytes& nextFuzzInput (Bytes& current, std::size_t run, const FuzzSeeds& seeds, Rng& rng, std::size_t largest = 8192)
{
    if (run < seeds.all.size())
        return current = seeds.all[run];
    if (run % 8 == 0)
        current = seeds.all[run / 8 % 4 != 0 ? run / 32 % seeds.legal : run / 32 % seeds.all.size()];
    mutate (current, seeds.all, rng);
    if (current.size() > largest)
        current.resize (largest);
    return current;
}
} // namespace quen::test::audio
