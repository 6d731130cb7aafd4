#include "Wav.h"
#include "Command.h"
#include "InputFile.h"
#include "OutputFile.h"

#include "appkit/files/OutputFile.h"
#include "audiofile/AudioLayout.h"
#include "audiofile/FrameDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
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
    if constexpr (std::endian::native == std::endian::little)
    {
        // A float's bytes are its little-endian encoding here: one channel is one copy, two are
        // interleaved a frame at a time from plain pointers (a loop the compiler runs on vectors;
        // through the channel list and byte by byte a 20 s stereo render took some 2 ms).
        if (channels.size() == 1)
        {
            if (to > from)
                std::memcpy (out, channels[0].data() + from, 4 * (to - from));
            return;
        }
        if (channels.size() == 2)
        {
            const float* a = channels[0].data() + from;
            const float* b = channels[1].data() + from;
            for (std::size_t i = 0; i < to - from; ++i)
            {
                std::memcpy (out + 8 * i, a + i, 4);
                std::memcpy (out + 8 * i + 4, b + i, 4);
            }
            return;
        }
    }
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

std::string quoted (const std::string& path) { return "'" + path + "'"; }

// A rate as a person writes it: "8", "44100", "0.5".
std::string hz (double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}
} // namespace

struct AudioReader::File
{
    std::string path;
    std::unique_ptr<veldra::audiofile::FileSource> source;
    veldra::audiofile::AudioLayout layout;
};

AudioReader::AudioReader (std::unique_ptr<File> f) : file (std::move (f)) {}
AudioReader::~AudioReader() = default;

std::unique_ptr<AudioReader> AudioReader::open (const std::string& path)
{
    // No size cap: a long recording is a fair input, and only the sample bytes it holds are read.
    checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "audio file");
    std::string why;
    auto source = veldra::audiofile::FileSource::open (path, why);
    if (source == nullptr)
        throw InputError (quoted (path) + " " + why);
    const auto inspection = veldra::audiofile::inspect (*source);
    if (! inspection.layout)
        throw InputError (quoted (path) + " " + inspection.refusal);
    const auto& layout = *inspection.layout;
    // Far below or above any audio rate, a file resampled to a working rate becomes gigabytes.
    if (! (layout.sampleRate >= minAudioRate && layout.sampleRate <= maxAudioRate))
        throw InputError (quoted (path) + ": its sample rate, " + hz (layout.sampleRate) + " Hz, is outside the " + hz (minAudioRate)
                          + " to " + hz (maxAudioRate) + " Hz this tool reads");

    // The header's length is a claim: a file holding fewer frames is refused rather than read
    // on into silence (or into gigabytes of it).
    if (layout.frames < layout.statedFrames)
        throw InputError (quoted (path) + ": the header claims " + std::to_string (layout.statedFrames) + " frames, the file holds "
                          + std::to_string (layout.frames));
    if (layout.frames > std::uint64_t (1) << 31)
        throw InputError (quoted (path) + ": longer than this tool reads");
    return std::unique_ptr<AudioReader> (new AudioReader (std::make_unique<File> (File { path, std::move (source), layout })));
}

double AudioReader::sampleRate() const { return file->layout.sampleRate; }
int AudioReader::numChannels() const { return static_cast<int> (file->layout.channels); }

Audio AudioReader::read()
{
    const auto& layout = file->layout;
    Audio audio;
    audio.sampleRate = layout.sampleRate;
    audio.channels.assign (static_cast<std::size_t> (layout.channels), std::vector<float> (static_cast<std::size_t> (layout.frames)));
    std::vector<float*> pointers;
    for (auto& c : audio.channels)
        pointers.push_back (c.data());
    if (veldra::audiofile::readFrames (*file->source, layout, 0, layout.frames, pointers.data()) != layout.frames)
    {
        const std::string& path = file->path;
        throw InputError (quoted (path) + ": the audio data could not be read");
    }
    // A float file's NaN or infinity would run through every stage after it: it reads as silence.
    for (auto& c : audio.channels)
        for (auto& x : c)
            if (! std::isfinite (x))
                x = 0.0f;
    return audio;
}

Audio readAudio (const std::string& path) { return AudioReader::open (path)->read(); }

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
