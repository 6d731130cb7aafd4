#pragma once
// Audio files for the quenmar commands: every WAV or AIFF the product's audio road reads
// (src/audiofile: 1- to 32-bit integer and 32/64-bit float samples, 1 to 64 channels) at 8 to
// 768 kHz in, float or integer WAV out. A file whose header claims more frames than it holds is
// refused; float samples that are not finite read as 0.
// Failures throw cli::InputError naming the file and what was wrong.
#include <string>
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

Audio readAudio (const std::string& path);
// bits: 32 writes IEEE float; 16 or 24 write integer PCM. Written through writeOutputFile.
void writeAudio (const std::string& path, const Audio& audio, int bits = 32);
} // namespace quen::cli
