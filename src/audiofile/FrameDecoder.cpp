/*
 * Turns interleaved frames of any supported sample format into one float array per channel. The
 * byte order, width and encoding are resolved once per call into a converter, so the inner loops
 * run without format tests. The frames then pass through one block buffer, read and converted in
 * turn until the count is met or the source falls short.
 */
#include "audiofile/FrameDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veldra::audiofile
{
namespace
{
// Builds the value from its most significant byte down, then shifts it so the sign bit lands in
// bit 31. Little-endian 16-bit bytes 00 80 give 0x8000, then 0x80000000, which sampleAt scales to
// -1.
template <int Width, bool BigEndian>
std::uint32_t leftJustified (const std::uint8_t* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < Width; ++i)
        v = (v << 8) | p[BigEndian ? i : Width - 1 - i];
    return v << (32 - 8 * Width);
}

template <int Width, bool BigEndian, Encoding Kind>
float sampleAt (const std::uint8_t* p)
{
    if constexpr (Kind == Encoding::float32)
    {
        const auto bits = leftJustified<4, BigEndian> (p);
        float f;
        std::memcpy (&f, &bits, 4);
        return f;
    }
    else if constexpr (Kind == Encoding::float64)
    {
        // The half with the sign and exponent comes first in big-endian files and last in
        // little-endian ones, hence the swapped offsets.
        const std::uint64_t bits = (static_cast<std::uint64_t> (leftJustified<4, BigEndian> (p + (BigEndian ? 0 : 4))) << 32)
                                   | leftJustified<4, BigEndian> (p + (BigEndian ? 4 : 0));
        double d;
        std::memcpy (&d, &bits, 8);
        return static_cast<float> (d);
    }
    else
    {
        auto v = leftJustified<Width, BigEndian> (p);
        if constexpr (Kind == Encoding::offsetInteger)
            v ^= 0x80000000u;   // unsigned samples centred on 128
        // A float holds 24 significant bits, so the largest 32-bit sample, 0x7FFFFFFF, rounds up
        // to exactly 1.
        return static_cast<float> (static_cast<std::int32_t> (v)) * 0x1p-31f;
    }
}

template <int Width, bool BigEndian, Encoding Kind>
void convert (const std::uint8_t* frames, std::size_t count, int channels, float* const* out, std::uint64_t at)
{
    const std::size_t frameBytes = static_cast<std::size_t> (Width) * static_cast<std::size_t> (channels);
    for (int c = 0; c < channels; ++c)
    {
        float* dest = out[c];
        if (dest == nullptr)
            continue;
        dest += at;
        const std::uint8_t* p = frames + static_cast<std::size_t> (c) * Width;
        for (std::size_t i = 0; i < count; ++i, p += frameBytes)
            dest[i] = sampleAt<Width, BigEndian, Kind> (p);
    }
}

using Converter = void (*) (const std::uint8_t*, std::size_t, int, float* const*, std::uint64_t);

template <bool BigEndian>
Converter converterFor (const AudioLayout& layout)
{
    switch (layout.encoding)
    {
        // The layout's width is not consulted for floats, so it must be 4 here and 8 below,
        // matching the stride the converter uses.
        case Encoding::float32: return convert<4, BigEndian, Encoding::float32>;
        case Encoding::float64: return convert<8, BigEndian, Encoding::float64>;
        case Encoding::offsetInteger: return layout.width == 1 ? convert<1, BigEndian, Encoding::offsetInteger> : nullptr;
        case Encoding::integer:
            switch (layout.width)
            {
                case 1: return convert<1, BigEndian, Encoding::integer>;
                case 2: return convert<2, BigEndian, Encoding::integer>;
                case 3: return convert<3, BigEndian, Encoding::integer>;
                case 4: return convert<4, BigEndian, Encoding::integer>;
                default: return nullptr;
            }
    }
    return nullptr;
}
} // namespace

std::uint64_t readFrames (const ByteSource& bytes, const AudioLayout& layout, std::uint64_t first, std::uint64_t count,
                          float* const* channels)
{
    const auto decode = layout.bigEndian ? converterFor<true> (layout) : converterFor<false> (layout);
    const auto frameBytes = static_cast<std::size_t> (layout.frameBytes());
    if (decode == nullptr || frameBytes == 0 || first >= layout.frames)
        return 0;
    // The subtraction cannot wrap, because first is below layout.frames by now.
    count = std::min (count, layout.frames - first);
    // About 64 KiB of file at a time, whole frames.
    const std::size_t framesPerRead = std::max<std::size_t> (1, 65536 / frameBytes);
    std::vector<std::uint8_t> block (framesPerRead * frameBytes);
    std::uint64_t done = 0;
    while (done < count)
    {
        const auto n = static_cast<std::size_t> (std::min<std::uint64_t> (framesPerRead, count - done));
        // Dividing by the frame size drops a frame that is cut off: 20 bytes of 6-byte frames
        // count as 3. The short count then ends the loop after those frames are converted.
        const auto got = bytes.read (layout.dataOffset + (first + done) * frameBytes, block.data(), n * frameBytes) / frameBytes;
        decode (block.data(), got, layout.channels, channels, done);
        done += got;
        if (got < n)
            break;
    }
    return done;
}
} // namespace veldra::audiofile
