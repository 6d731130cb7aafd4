#include "channels/impulses/CabIrStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veldra
{
namespace cabir_bytes
{
bool plausibleFrames (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return reader.numChannels >= 1 && reader.numChannels <= 64 && bits >= 8 && bits <= 64 && bits % 8 == 0;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (r == nullptr)
        r.reset (juce::AiffAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (r != nullptr && ! plausibleFrames (*r))
        r.reset();
    return r;
}

namespace
{
struct Layout
{
    bool wav = false;
    size_t dataOffset = 0, dataBytes = 0;
    bool hasData = false;
    int formatTag = 0, bits = 0;
};

std::uint32_t le32 (const std::uint8_t* p) { return juce::ByteOrder::littleEndianInt (p); }
std::uint32_t be32 (const std::uint8_t* p) { return juce::ByteOrder::bigEndianInt (p); }

// Walks the chunks of a RIFF/RF64 WAV or an AIFF/AIFC form: where the sample data starts, how
// much of it is present, and the WAV's format tag and bit depth.
Layout layoutOf (const juce::MemoryBlock& bytes)
{
    Layout out;
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
    const size_t size = bytes.getSize();
    if (size < 12)
        return out;
    const bool riff = std::memcmp (b, "RIFF", 4) == 0 || std::memcmp (b, "RF64", 4) == 0;
    const bool aiff = std::memcmp (b, "FORM", 4) == 0 && (std::memcmp (b + 8, "AIFF", 4) == 0 || std::memcmp (b + 8, "AIFC", 4) == 0);
    if (! (riff && std::memcmp (b + 8, "WAVE", 4) == 0) && ! aiff)
        return out;
    out.wav = riff;
    for (size_t at = 12; at + 8 <= size;)
    {
        const auto* c = b + at;
        const std::uint64_t length = riff ? le32 (c + 4) : be32 (c + 4);
        const size_t body = at + 8;
        if (riff && std::memcmp (c, "fmt ", 4) == 0 && body + 16 <= size)
        {
            out.formatTag = juce::ByteOrder::littleEndianShort (b + body);
            out.bits = juce::ByteOrder::littleEndianShort (b + body + 14);
            if (out.formatTag == 0xFFFE && length >= 40 && body + 26 <= size)
                out.formatTag = juce::ByteOrder::littleEndianShort (b + body + 24);   // the sub-format's tag
        }
        else if (riff && std::memcmp (c, "data", 4) == 0)
        {
            // RF64 and streamed files state 0xFFFFFFFF (or 0): the data runs to the end.
            const auto left = size - body;
            out.dataOffset = body;
            out.dataBytes = length == 0 || length == 0xFFFFFFFFu ? left : static_cast<size_t> (std::min<std::uint64_t> (length, left));
            out.hasData = true;
            return out;
        }
        else if (aiff && std::memcmp (c, "SSND", 4) == 0 && body + 8 <= size)
        {
            const std::uint64_t start = body + 8 + static_cast<std::uint64_t> (be32 (b + body));
            const auto end = std::min<std::uint64_t> (body + length, size);
            out.dataOffset = static_cast<size_t> (std::min<std::uint64_t> (start, size));
            out.dataBytes = end > start ? static_cast<size_t> (end - start) : 0;
            out.hasData = true;
            return out;
        }
        at = body + static_cast<size_t> (std::min<std::uint64_t> (length + (length & 1), size));
    }
    return out;
}
} // namespace

size_t dataBytesIn (const juce::MemoryBlock& bytes)
{
    const auto layout = layoutOf (bytes);
    return layout.hasData ? layout.dataBytes : bytes.getSize();
}

juce::String unreadableFormat (const juce::MemoryBlock& bytes)
{
    const auto layout = layoutOf (bytes);
    if (layout.wav && layout.formatTag == 3 && layout.bits == 64)
        return "is a 64-bit float WAV, which the cabinet does not read; save it as 32-bit float or 24-bit";
    return {};
}

std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, const juce::MemoryBlock& bytes, juce::String* why)
{
    auto refuse = [why] (const char* reason) {
        if (why != nullptr)
            *why = reason;
        return std::vector<float>();
    };
    if (! plausibleFrames (reader))
        return refuse ("its samples could not be read");
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * std::max (1, static_cast<int> (reader.bitsPerSample) / 8);
    const auto held = frameBytes > 0 ? static_cast<juce::int64> (dataBytesIn (bytes)) / frameBytes : 0;
    const auto n = static_cast<int> (std::clamp<juce::int64> (std::min (reader.lengthInSamples, held), 0, 1 << 24));
    if (n == 0)
        return refuse ("its samples could not be read");
    juce::AudioBuffer<float> buffer (1, n);
    if (! reader.read (&buffer, 0, n, 0, true, false))
        return refuse ("its samples could not be read");
    std::vector<float> samples (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    bool anyFinite = false;
    float peak = 0.0f;
    for (auto& x : samples)
    {
        if (! std::isfinite (x))
            x = 0.0f;
        else
        {
            anyFinite = true;
            peak = std::max (peak, std::fabs (x));
        }
    }
    if (! anyFinite)
        return refuse ("holds no finite sample");
    if (peak > misScaledPeak)
        for (auto& x : samples)
            x /= peak;
    return samples;
}

Decoded decode (const juce::MemoryBlock& bytes)
{
    auto reader = readerFor (bytes);
    // An impulse the cabinet plays: 8 kHz … 768 kHz, one sample to five seconds.
    if (reader == nullptr || reader->numChannels == 0 || ! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples < 1 || static_cast<double> (reader->lengthInSamples) > 5.0 * reader->sampleRate)
        return {};
    Decoded out;
    out.samples = readFirstChannel (*reader, bytes);
    if (out.samples.empty())
        return {};
    out.sampleRate = reader->sampleRate;
    return out;
}

juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
    }
    return block;
}
} // namespace cabir_bytes

} // namespace veldra
