#include "audiofile/AudioLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace veldra::audiofile
{
namespace
{
std::uint64_t word (const std::uint8_t* p, int bytes, bool bigEndian)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[bigEndian ? i : bytes - 1 - i];
    return v;
}

bool isId (const std::uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

bool printableId (const std::uint8_t* p)
{
    return std::all_of (p, p + 4, [] (std::uint8_t c) { return c >= 0x20 && c <= 0x7e; });
}

std::string quotedId (const std::uint8_t* p)
{
    std::string text = "'";
    for (int i = 0; i < 4; ++i)
        text += p[i] >= 0x20 && p[i] <= 0x7e && p[i] != '\'' ? static_cast<char> (p[i]) : '?';
    return text + "'";
}

std::string number (double v)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.10g", v);
    return text;
}

Inspection refuse (std::string why) { return { std::nullopt, std::move (why) }; }

// An 80-bit IEEE extended number (an AIFF's sample rate); NaN for infinities and NaNs.
double extended (const std::uint8_t* p)
{
    const auto signAndExponent = static_cast<int> (word (p, 2, true));
    const auto mantissa = word (p + 2, 8, true);
    const int exponent = signAndExponent & 0x7fff;
    if (exponent == 0x7fff)
        return std::nan ("");
    const double magnitude = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

struct Chunk
{
    bool found = false;
    std::uint64_t body = 0, size = 0;
};

struct Walk
{
    Container container = Container::wav;
    Chunk format, data;
    std::optional<std::uint64_t> rf64DataBytes;   // the ds64 chunk's data size
    AudioLayout layout;                           // what the format chunk says
    std::uint64_t commFrames = 0;                 // an AIFF's frame count, from COMM
};

// The first `room` bytes of a format chunk (all of a shorter one, the rest left 0); why not when
// the chunk is shorter than `least` bytes or cannot be read.
std::optional<std::string> readFormatBody (const ByteSource& bytes, const Chunk& chunk, const char* what, std::uint64_t least,
                                           std::uint8_t* into, std::size_t room)
{
    if (chunk.size < least)
        return "has " + std::string (what) + " of " + std::to_string (chunk.size) + " bytes, shorter than the " + std::to_string (least)
               + " it needs";
    const auto length = static_cast<std::size_t> (std::min<std::uint64_t> (chunk.size, room));
    if (bytes.read (chunk.body, into, length) != length)
        return "has " + std::string (what) + " that cannot be read";
    return std::nullopt;
}

std::optional<std::string> channelRefusal (int channels)
{
    if (channels >= 1 && channels <= maxChannels)
        return std::nullopt;
    return "has " + std::to_string (channels) + " channels; 1 to " + std::to_string (maxChannels) + " channels are read";
}

std::optional<std::string> readWavFormat (const ByteSource& bytes, const Chunk& chunk, AudioLayout& out)
{
    std::uint8_t f[40] {};
    if (auto why = readFormatBody (bytes, chunk, "a format chunk", 16, f, sizeof f))
        return why;
    int tag = static_cast<int> (word (f, 2, false));
    out.channels = static_cast<int> (word (f + 2, 2, false));
    const auto rate = word (f + 4, 4, false);
    const auto blockAlign = static_cast<int> (word (f + 12, 2, false));
    out.bits = static_cast<int> (word (f + 14, 2, false));
    out.sampleRate = static_cast<double> (rate);
    int containerBits = out.bits;
    const bool extensible = tag == 0xfffe;
    if (extensible)
    {
        if (chunk.size < 40)
            return "has an extensible format chunk of " + std::to_string (chunk.size) + " bytes, shorter than the 40 it needs";
        // The sub-format's GUID: its tag as a 32-bit word, then the suffix of the standard
        // formats or of the ambisonic B-format ones.
        static constexpr std::uint8_t standard[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        static constexpr std::uint8_t ambisonic[12] = { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
        const auto subTag = static_cast<int> (word (f + 24, 4, false));
        const bool known = std::memcmp (f + 28, standard, 12) == 0 || std::memcmp (f + 28, ambisonic, 12) == 0;
        if (! known || (subTag != 1 && subTag != 3))
            return std::string ("has an extensible format whose sub-format is neither PCM nor floating point");
        tag = subTag;
        if (const auto valid = static_cast<int> (word (f + 18, 2, false)); valid != 0)
            out.bits = valid;
        if (out.bits > containerBits)
            return "states " + std::to_string (out.bits) + " valid bits in samples of " + std::to_string (containerBits) + " bits";
    }
    if (auto why = channelRefusal (out.channels))
        return why;
    if (tag == 3)
    {
        if (containerBits != 32 && containerBits != 64)
            return "has " + std::to_string (containerBits) + "-bit floating-point samples; floating-point samples of 32 or 64 bits are read";
        out.encoding = containerBits == 32 ? Encoding::float32 : Encoding::float64;
        out.width = containerBits / 8;
        return std::nullopt;
    }
    if (tag != 1)
    {
        char hex[8];
        std::snprintf (hex, sizeof hex, "0x%04x", tag);
        return std::string ("is a WAV of format ") + hex + ", which is compressed; PCM and floating-point WAVs are read";
    }
    if (out.bits < 1 || out.bits > 32 || containerBits < 1 || containerBits > 32)
        return "states " + std::to_string (out.bits) + " bits per sample; integer samples of 1 to 32 bits are read";
    if (extensible || out.bits % 8 == 0)
    {
        // The stated size is the sample's width, as the framework reads it whatever the block
        // align says; an extensible header's width must be whole bytes.
        if (containerBits % 8 != 0)
            return "has extensible samples of " + std::to_string (containerBits) + " bits, which is no whole number of bytes";
        out.width = containerBits / 8;
    }
    else
    {
        // 12 or 20 significant bits: the block align tells the width they are stored in.
        const int least = (out.bits + 7) / 8;
        const int width = blockAlign % out.channels == 0 ? blockAlign / out.channels : 0;
        if (width < least || width > 4)
            return "has a block align of " + std::to_string (blockAlign) + " bytes, which does not fit " + std::to_string (out.channels)
                   + (out.channels == 1 ? " channel" : " channels") + " of " + std::to_string (out.bits) + "-bit samples";
        out.width = width;
    }
    out.encoding = out.width == 1 ? Encoding::offsetInteger : Encoding::integer;
    return std::nullopt;
}

std::optional<std::string> readAiffFormat (const ByteSource& bytes, const Chunk& chunk, bool aifc, AudioLayout& out,
                                           std::uint64_t& commFrames)
{
    std::uint8_t c[22] {};
    if (auto why = readFormatBody (bytes, chunk, "a COMM chunk", 18, c, sizeof c))
        return why;
    out.bigEndian = true;
    out.channels = static_cast<std::int16_t> (word (c, 2, true));   // signed, as the format has it
    commFrames = word (c + 2, 4, true);
    out.bits = static_cast<int> (word (c + 6, 2, true));
    out.sampleRate = extended (c + 8);
    // A COMM chunk too short for a compression type is read as plain big-endian samples.
    const std::uint8_t none[4] = { 'N', 'O', 'N', 'E' };
    const std::uint8_t* type = aifc && chunk.size >= 22 ? c + 18 : none;
    if (auto why = channelRefusal (out.channels))
        return why;
    if (isId (type, "fl32") || isId (type, "FL32") || isId (type, "fl64") || isId (type, "FL64"))
    {
        out.width = type[2] == '3' ? 4 : 8;
        out.bits = 8 * out.width;
        out.encoding = out.width == 4 ? Encoding::float32 : Encoding::float64;
        return std::nullopt;
    }
    if (! isId (type, "NONE") && ! isId (type, "twos") && ! isId (type, "sowt"))
        return "is an AIFF-C file compressed as " + quotedId (type) + "; uncompressed and floating-point AIFF files are read";
    out.bigEndian = ! isId (type, "sowt");
    if (out.bits < 1 || out.bits > 32)
        return "states " + std::to_string (out.bits) + " bits per sample; integer samples of 1 to 32 bits are read";
    out.width = (out.bits + 7) / 8;
    out.encoding = Encoding::integer;
    return std::nullopt;
}
// Walks the chunks after the 12-byte file header until both the format and the data chunk are
// found, reading the format chunk when it is reached. Each step moves forward by at least a
// chunk header, so the walk ends within the file.
std::optional<std::string> walkChunks (const ByteSource& bytes, Walk& walk)
{
    const bool aiff = walk.container == Container::aiff || walk.container == Container::aifc;
    const char* formatId = aiff ? "COMM" : "fmt ";
    const char* dataId = aiff ? "SSND" : "data";
    const auto end = bytes.size();
    std::uint64_t at = 12;
    for (int chunks = 0; ! (walk.format.found && walk.data.found); ++chunks)
    {
        std::uint8_t head[8];
        if (at + 8 > end || bytes.read (at, head, 8) != 8)
            break;
        if (chunks == maxChunks)
            return "has more than " + std::to_string (maxChunks) + " chunks before its samples";
        const std::uint64_t body = at + 8, size = word (head + 4, 4, aiff);
        if (isId (head, dataId))
        {
            if (! walk.data.found)
                walk.data = { true, body, size };
            // The samples may run to the end (a streamed WAV states 0xFFFFFFFF, an RF64 file its
            // ds64 size) or past it (a cut file): then no chunk follows them.
            const bool open = ! aiff && size == 0xffffffffu;
            if (walk.format.found || open || body + size >= end)
                break;
        }
        else
        {
            if (body + size > end)
                return "has a " + quotedId (head) + " chunk of " + std::to_string (size) + " bytes, which runs past the end of the file";
            if (isId (head, formatId) && ! walk.format.found)
            {
                walk.format = { true, body, size };
                walk.layout.container = walk.container;
                if (auto why = aiff ? readAiffFormat (bytes, walk.format, walk.container == Container::aifc, walk.layout, walk.commFrames)
                                    : readWavFormat (bytes, walk.format, walk.layout))
                    return why;
                const double rate = walk.layout.sampleRate;
                if (! (rate >= lowestRate && rate <= highestRate))
                    return (std::isfinite (rate) ? "has a sample rate of " + number (rate) + " Hz" : std::string ("has no sample rate"))
                           + "; " + number (lowestRate) + " to " + number (highestRate) + " Hz are read";
            }
            else if (walk.container == Container::rf64 && isId (head, "ds64") && size >= 16)
            {
                std::uint8_t sizes[16];
                if (bytes.read (body, sizes, 16) == 16)
                    walk.rf64DataBytes = word (sizes + 8, 8, false);
            }
        }
        // Chunks of odd size are followed by a pad byte; some writers leave it out, which shows
        // as a chunk id one byte early.
        auto next = body + size + (size & 1);
        std::uint8_t id[4];
        if ((size & 1) != 0 && bytes.read (next, id, 4) == 4 && ! printableId (id) && bytes.read (body + size, id, 4) == 4 && printableId (id))
            next = body + size;
        at = next;
    }
    return std::nullopt;
}

} // namespace

Inspection inspect (const ByteSource& bytes)
{
    const auto size = bytes.size();
    if (size == 0)
        return refuse ("is empty");
    std::uint8_t head[12];
    if (bytes.read (0, head, 12) != 12)
        return refuse ("is not a WAV or AIFF file");
    Walk walk;
    if ((isId (head, "RIFF") || isId (head, "RF64")) && isId (head + 8, "WAVE"))
        walk.container = isId (head, "RF64") ? Container::rf64 : Container::wav;
    else if (isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        walk.container = isId (head + 8, "AIFC") ? Container::aifc : Container::aiff;
    else
        return refuse ("is not a WAV or AIFF file");
    const bool aiff = walk.container == Container::aiff || walk.container == Container::aifc;

    if (auto why = walkChunks (bytes, walk))
        return refuse (*why);
    if (! walk.format.found)
        return refuse (aiff ? "is an AIFF file without a COMM chunk" : "is a WAV without a format chunk");
    if (! walk.data.found)
        return refuse (aiff ? "is an AIFF file without an SSND chunk" : "is a WAV without a data chunk");

    auto layout = walk.layout;
    const auto commFrames = walk.commFrames;

    const auto frameBytes = static_cast<std::uint64_t> (layout.frameBytes());
    std::uint64_t statedBytes = walk.data.size;
    layout.dataOffset = walk.data.body;
    if (aiff)
    {
        // SSND: an offset to the first frame and a block size, then the frames.
        std::uint8_t offset[4];
        if (walk.data.size < 8)
            return refuse ("has an SSND chunk of " + std::to_string (walk.data.size) + " bytes, shorter than the 8 it needs");
        if (bytes.read (walk.data.body, offset, 4) != 4)
            return refuse ("has an SSND chunk cut off before its samples");
        const auto skip = 8 + word (offset, 4, true);
        layout.dataOffset = walk.data.body + skip;
        statedBytes = walk.data.size > skip ? walk.data.size - skip : 0;
        layout.statedFrames = std::min (commFrames, statedBytes / frameBytes);
    }
    else
    {
        if (statedBytes == 0xffffffffu)
            statedBytes = walk.rf64DataBytes.value_or (size - layout.dataOffset);
        layout.statedFrames = statedBytes / frameBytes;
    }
    const auto present = size > layout.dataOffset ? size - layout.dataOffset : 0;
    layout.frames = std::min (layout.statedFrames, present / frameBytes);
    return { layout, {} };
}
} // namespace veldra::audiofile
