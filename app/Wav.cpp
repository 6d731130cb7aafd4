#include "Wav.h"
#include "Command.h"
#include "InputFile.h"
#include "OutputFile.h"

#include "appkit/files/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

namespace quen::cli
{
namespace
{
void putLe (std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t> (value >> (8 * i));
}

// A 32-bit float WAV of one or two channels laid out byte for byte as the framework's writer
// lays it out (RIFF, a JUNK chunk keeping room for an RF64 header, a 16-byte fmt chunk, the
// data), the channels interleaved straight into it: through the framework's sample converters
// the 20 s stereo demo render took 15 ms to encode. Empty where the framework writes another
// layout (more channels, an RF64 file of 4 GiB or more).
constexpr std::size_t floatWavHeaderBytes = 12 + 8 + 52 + 8 + 16 + 8;

std::optional<std::string> floatWavHeader (int channels, double sampleRate, std::uint64_t frames)
{
    const std::uint64_t frameBytes = 4u * static_cast<std::uint64_t> (channels);
    const std::uint64_t dataBytes = frameBytes * frames;
    if (channels < 1 || channels > 2 || dataBytes >= 0xffff0000u)
        return std::nullopt;
    const std::uint64_t riffBytes = 4 + 8 + 40 + 8 + dataBytes + (8 + 28);
    std::string header (floatWavHeaderBytes, '\0');
    auto* b = reinterpret_cast<std::uint8_t*> (header.data());
    std::memcpy (b, "RIFF", 4);
    putLe (b + 4, riffBytes, 4);
    std::memcpy (b + 8, "WAVEJUNK", 8);
    putLe (b + 16, 52, 4);
    std::memcpy (b + 72, "fmt ", 4);
    putLe (b + 76, 16, 4);
    putLe (b + 80, 3, 2);   // IEEE float
    putLe (b + 82, static_cast<std::uint64_t> (channels), 2);
    putLe (b + 84, static_cast<std::uint32_t> (static_cast<int> (sampleRate)), 4);
    putLe (b + 88, static_cast<std::uint32_t> (static_cast<int> (static_cast<double> (frameBytes) * sampleRate)), 4);
    putLe (b + 92, frameBytes, 2);
    putLe (b + 94, 32, 2);
    std::memcpy (b + 96, "data", 4);
    putLe (b + 100, dataBytes, 4);
    return header;
}

// Frames [from, to) of the channels, interleaved, little-endian, at `out`.
void putFloatFrames (std::uint8_t* out, const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        for (const auto& c : channels)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &c[i], 4);
            putLe (out, bits, 4);
            out += 4;
        }
}

std::optional<juce::MemoryBlock> floatWavImage (const Audio& audio)
{
    const auto frames = static_cast<std::uint64_t> (audio.numSamples());
    const auto header = floatWavHeader (audio.numChannels(), audio.sampleRate, frames);
    if (! header)
        return std::nullopt;
    juce::MemoryBlock image (header->size() + 4u * static_cast<std::size_t> (audio.numChannels()) * frames, false);
    auto* b = static_cast<std::uint8_t*> (image.getData());
    std::memcpy (b, header->data(), header->size());
    putFloatFrames (b + header->size(), audio.channels, 0, static_cast<std::size_t> (frames));
    return image;
}

// The impulse reader's bounds too: more channels than this is no audio file anyone records.
constexpr int maxChannels = 64;
// A walk over more chunks than this is a crafted file, not a recording.
constexpr int maxChunks = 4096;

// Where a file's sample data lies and what its format chunk says, found by walking the chunk
// headers of a RIFF/RF64 WAV or an AIFF/AIFC file (the samples themselves are not read).
struct Layout
{
    bool found = false;         // a data (WAV) or SSND (AIFF) chunk was found
    std::int64_t start = 0;     // the first sample byte
    std::int64_t claimed = 0;   // sample bytes the chunk header claims
    std::int64_t held = 0;      // sample bytes the file really holds
    int tag = 0, channels = 0, bits = 0;
    double rate = 0.0;          // WAV only; the framework reads an AIFF's extended-precision rate
};

std::uint32_t word (const std::uint8_t* p, int bytes, bool bigEndian)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[bigEndian ? i : bytes - 1 - i];
    return v;
}

Layout layoutOf (juce::InputStream& in)
{
    Layout out;
    const std::int64_t total = in.getTotalLength();
    std::uint8_t head[12] {};
    if (in.read (head, 12) != 12)
        return out;
    const bool riff = (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0) && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! riff && ! aiff)
        return out;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < maxChunks && at + 8 <= total; ++chunk)
    {
        std::uint8_t h[8] {};
        if (! in.setPosition (at) || in.read (h, 8) != 8)
            break;
        const std::int64_t size = word (h + 4, 4, aiff);
        const std::int64_t body = at + 8;
        if (riff && std::memcmp (h, "fmt ", 4) == 0 && size >= 16)
        {
            std::uint8_t f[26] {};
            in.read (f, (int) std::min<std::int64_t> (size, 26));
            out.tag = (int) word (f, 2, false);
            out.channels = (int) word (f + 2, 2, false);
            out.rate = word (f + 4, 4, false);
            out.bits = (int) word (f + 14, 2, false);
            if (out.tag == 0xFFFE && size >= 26)
                out.tag = (int) word (f + 24, 2, false);   // the sub-format's tag
        }
        else if (aiff && std::memcmp (h, "COMM", 4) == 0 && size >= 8)
        {
            std::uint8_t c[8] {};
            in.read (c, 8);
            out.channels = (int) (std::int16_t) word (c, 2, true);   // signed, as the format has it
            out.bits = (int) word (c + 6, 2, true);
        }
        else if (riff && std::memcmp (h, "data", 4) == 0)
        {
            out.found = true;
            out.start = body;
            out.claimed = size;
            out.held = std::clamp<std::int64_t> (std::min (size, total - body), 0, total);
            return out;
        }
        else if (aiff && std::memcmp (h, "SSND", 4) == 0 && size >= 8)
        {
            std::uint8_t s[4] {};
            in.read (s, 4);
            out.found = true;
            out.start = body + 8 + word (s, 4, true);
            out.claimed = size - 8 - word (s, 4, true);
            out.held = std::clamp<std::int64_t> (std::min (body + size, total) - out.start, 0, total);
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

std::string quoted (const std::string& path) { return "'" + path + "'"; }

// A rate as a person writes it: "8", "44100", "0.5".
std::string hz (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}

void checkShape (const std::string& path, std::int64_t channels, double rate)
{
    if (channels < 1 || channels > maxChannels || ! (rate > 0.0))
        throw InputError (quoted (path) + ": " + std::to_string (channels) + " channels at " + hz (rate)
                          + " Hz; this tool reads 1 to 64 channels at a positive sample rate");
    // Far below or above any audio rate, a file resampled to a working rate becomes gigabytes.
    if (! (rate >= minAudioRate && rate <= maxAudioRate))
        throw InputError (quoted (path) + ": its sample rate, " + hz (rate) + " Hz, is outside the " + hz (minAudioRate) + " to "
                          + hz (maxAudioRate) + " Hz this tool reads");
}

// 64-bit float WAV, which the framework's reader refuses; every other flavour goes through its
// reader. Only the sample bytes the file holds are read.
Audio readFloat64 (juce::InputStream& in, const Layout& layout, const std::string& path)
{
    checkShape (path, layout.channels, layout.rate);
    if (layout.claimed > layout.held && layout.claimed != 0xFFFFFFFF)
        throw InputError (quoted (path) + ": the header claims " + std::to_string (layout.claimed) + " bytes of samples, the file holds "
                          + std::to_string (layout.held));
    const auto frames = static_cast<std::size_t> (layout.held) / (8 * static_cast<std::size_t> (layout.channels));
    const auto channels = static_cast<std::size_t> (layout.channels);
    Audio audio;
    audio.sampleRate = layout.rate;
    audio.channels.assign (channels, std::vector<float> (frames));
    constexpr std::size_t framesPerRead = 4096;
    std::vector<double> block (framesPerRead * channels);
    in.setPosition (layout.start);
    for (std::size_t first = 0; first < frames; first += framesPerRead)
    {
        const std::size_t n = std::min (framesPerRead, frames - first);
        const int bytes = static_cast<int> (8 * n * channels);
        if (in.read (block.data(), bytes) != bytes)
            throw InputError (quoted (path) + ": the audio data could not be read");
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < channels; ++c)
            {
                const double x = block[i * channels + c];
                audio.channels[c][first + i] = std::isfinite (x) ? static_cast<float> (x) : 0.0f;
            }
    }
    return audio;
}
} // namespace

Audio readAudio (const std::string& path)
{
    // No size cap: a long recording is a fair input, and only the sample bytes it holds are read.
    checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "audio file");
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    Layout layout;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            throw InputError (quoted (path) + ": cannot be read");
        layout = layoutOf (in);
        if (layout.found && layout.tag == 3 && layout.bits == 64)
            return readFloat64 (in, layout, path);
    }

    // WAV and AIFF only: their sample bytes can be measured against the header's claim, which a
    // compressed format's cannot.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw InputError (quoted (path) + ": not a WAV or AIFF file this tool can read");
    checkShape (path, static_cast<std::int32_t> (reader->numChannels), reader->sampleRate);
    if (layout.found && layout.channels != static_cast<int> (reader->numChannels))
        checkShape (path, layout.channels, reader->sampleRate);

    // The header's length is a claim: a file holding fewer frames is refused rather than read
    // on into silence (or into gigabytes of it).
    const std::int64_t frameBytes = static_cast<std::int64_t> (reader->numChannels) * std::max (1, static_cast<int> (reader->bitsPerSample) / 8);
    const std::int64_t heldFrames = (layout.found ? layout.held : file.getSize()) / frameBytes;
    if (reader->lengthInSamples > heldFrames)
        throw InputError (quoted (path) + ": the header claims " + std::to_string (reader->lengthInSamples) + " frames, the file holds "
                          + std::to_string (heldFrames));
    const std::int64_t frames = reader->lengthInSamples;
    if (frames > (std::int64_t) 1 << 31)
        throw InputError (quoted (path) + ": longer than this tool reads");

    const int n = static_cast<int> (std::max<std::int64_t> (0, frames));
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), n);
    if (! reader->read (&buffer, 0, n, 0, true, true))
        throw InputError (quoted (path) + ": the audio data could not be read");

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    return audio;
}

void writeAudio (const std::string& path, const Audio& audio, int bits)
{
    if (bits == 32)
        if (auto image = floatWavImage (audio))
        {
            writeOutputFile (path, image->getData(), image->getSize());
            return;
        }
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), audio.sampleRate, static_cast<unsigned int> (audio.numChannels()), bits, {}, 0));
        if (writer == nullptr)
            throw InputError (quoted (path) + ": cannot write a " + std::to_string (bits) + "-bit WAV");
        stream.release();   // the writer owns the stream now, and completes the header when it goes

        std::vector<const float*> pointers;
        for (const auto& c : audio.channels)
            pointers.push_back (c.data());
        if (! writer->writeFromFloatArrays (pointers.data(), audio.numChannels(), audio.numSamples()))
            throw InputError (quoted (path) + ": writing failed");
    }
    writeOutputFile (path, bytes.getData(), bytes.getSize());
}
} // namespace quen::cli

namespace quen::cli
{
std::unique_ptr<WavStream> WavStream::open (const std::string& path, double sampleRate, int channels, std::uint64_t frames)
{
    auto header = floatWavHeader (channels, sampleRate, frames);
    if (! header)
        return nullptr;
    checkOutputPath (path);
    return std::unique_ptr<WavStream> (new WavStream (path, *header, channels, frames));
}

WavStream::WavStream (const std::string& path, const std::string& header, int channels, std::uint64_t frames)
    : path (path), channels (channels), frames (frames)
{
    filling = takePiece();
    std::memcpy (filling->bytes.get(), header.data(), header.size());
    filling->size = header.size();
    writer = std::thread ([this] {
        const auto why = kestrune::appkit::writeOutputFile (this->path, [this] (std::string_view& piece, std::string& gaveUp) {
            std::unique_lock lock (mutex);
            if (writing != nullptr)
                spare.push_back (std::move (writing));
            changed.wait (lock, [this] { return ! ready.empty() || ended || abandoned; });
            if (abandoned)
            {
                gaveUp = "the audio was not finished";
                return false;
            }
            if (ready.empty())
                return false;
            writing = std::move (ready.front());
            ready.pop_front();
            piece = { reinterpret_cast<const char*> (writing->bytes.get()), writing->size };
            return true;
        });
        const std::lock_guard lock (mutex);
        failure = why;
    });
}

WavStream::~WavStream()
{
    {
        const std::lock_guard lock (mutex);
        if (! ended)
            abandoned = true;
    }
    changed.notify_one();
    if (writer.joinable())
        writer.join();
}

// A written piece comes back to be filled again: a fresh one costs its page faults each time.
std::unique_ptr<WavStream::Piece> WavStream::takePiece()
{
    {
        const std::lock_guard lock (mutex);
        if (! spare.empty())
        {
            auto piece = std::move (spare.back());
            spare.pop_back();
            piece->size = 0;
            return piece;
        }
    }
    auto piece = std::make_unique<Piece>();
    piece->bytes.reset (new std::uint8_t[pieceBytes]);
    return piece;
}

void WavStream::hand (bool last)
{
    {
        const std::lock_guard lock (mutex);
        if (filling != nullptr && filling->size > 0)
            ready.push_back (std::move (filling));
        ended = last;
    }
    changed.notify_one();
    filling = last ? nullptr : takePiece();
}

void WavStream::add (const std::vector<std::vector<float>>& audio, std::size_t from, std::size_t to)
{
    if (static_cast<int> (audio.size()) != channels || (to > from && to - from > frames - added))
        throw InputError ("'" + path + "': more audio than its header announced");
    const std::size_t frameBytes = 4u * static_cast<std::size_t> (channels);
    while (from < to)
    {
        if (filling->size + frameBytes > pieceBytes)
            hand (false);
        const auto n = std::min (to - from, (pieceBytes - filling->size) / frameBytes);
        putFloatFrames (filling->bytes.get() + filling->size, audio, from, from + n);
        filling->size += n * frameBytes;
        added += n;
        from += n;
    }
}

void WavStream::finish()
{
    if (added != frames)
        throw InputError ("'" + path + "': " + std::to_string (added) + " of its " + std::to_string (frames) + " frames were made");
    hand (true);
    writer.join();
    if (! failure.empty())
        throw InputError ("'" + path + "': cannot be written (" + failure + ")");
}
} // namespace quen::cli
