#pragma once
// Audio files for the quenmar commands: every WAV or AIFF the product's audio road reads
// (src/audiofile: 1- to 32-bit integer and 32/64-bit float samples, 1 to 64 channels) at 8 to
// 768 kHz in, float or integer WAV out. A file whose header claims more frames than it holds is
// refused; float samples that are not finite read as 0.
// Failures throw cli::InputError naming the file and what was wrong.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quen::cli
{
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;   // one vector per channel, all the same length

    int numChannels() const { return static_cast<int> (channels.size()); }
    int numSamples() const { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
};

// The sample rates readAudio accepts: telephone speech to eight times the highest studio rate.
inline constexpr double minAudioRate = 8000.0, maxAudioRate = 768000.0;

// An audio file whose header readAudio's checks have passed, its samples not read yet: a
// command may start other work and read them when it needs them, on any one thread.
class AudioReader
{
public:
    static std::unique_ptr<AudioReader> open (const std::string& path);
    ~AudioReader();
    AudioReader (const AudioReader&) = delete;
    AudioReader& operator= (const AudioReader&) = delete;

    double sampleRate() const;
    int numChannels() const;
    // The samples, once: what readAudio returns.
    Audio read();

private:
    struct File;
    explicit AudioReader (std::unique_ptr<File> file);
    std::unique_ptr<File> file;
};

Audio readAudio (const std::string& path);
// bits: 32 writes IEEE float; 16 or 24 write integer PCM. Written through writeOutputFile.
void writeAudio (const std::string& path, const Audio& audio, int bits = 32);

// A 32-bit float WAV written while its audio is still being made, the same bytes writeAudio
// (path, audio, 32) writes: the frames handed over are encoded on the caller's thread and
// written through writeOutputFile on a thread of its own, so most of the file is on its way to
// the disk by the time the last frames arrive. One caller thread at a time.
class WavStream
{
public:
    // `frames` frames of `channels` channels at `sampleRate`. Null where writeAudio writes
    // another layout (more than two channels, 4 GiB or more): write the audio whole then.
    // Throws InputError for an output that is one of the command's inputs.
    static std::unique_ptr<WavStream> open (const std::string& path, double sampleRate, int channels, std::uint64_t frames);
    // One that was not finished gives up: a file it was to replace keeps what it had.
    ~WavStream();
    WavStream (const WavStream&) = delete;
    WavStream& operator= (const WavStream&) = delete;

    // Frames [from, to) of `audio`, one vector per channel, each at least `to` long.
    void add (const std::vector<std::vector<float>>& audio, std::size_t from, std::size_t to);
    // Every frame added: waits until the file is written. Throws InputError naming the file when
    // it could not be, or when fewer frames came than were announced.
    void finish();

private:
    struct Piece
    {
        std::unique_ptr<std::uint8_t[]> bytes;   // pieceBytes long
        std::size_t size = 0;                      // filled
    };

    WavStream (const std::string& path, const std::string& header, int channels, std::uint64_t frames);
    std::unique_ptr<Piece> takePiece();
    void hand (bool last);

    static constexpr std::size_t pieceBytes = std::size_t { 1 } << 20;
    const std::string path;
    const int channels;
    const std::uint64_t frames;
    std::uint64_t added = 0;
    std::unique_ptr<Piece> filling;   // being encoded on the caller's thread

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Piece>> ready;    // handed over, not yet written
    std::unique_ptr<Piece> writing;              // being written (writer thread)
    std::vector<std::unique_ptr<Piece>> spare;   // written, to be filled again
    bool ended = false, abandoned = false;
    std::string failure;
    std::thread writer;
};
} // namespace quen::cli
