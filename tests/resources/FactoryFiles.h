#pragma once
// Where the factory content lives in the source tree, and a reader for the demo loops'
// 24-bit PCM WAV files that checks their format as it goes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace quen::test
{
inline std::filesystem::path dataDir() { return std::filesystem::path (QUEN_SOURCE_DIR) / "resources" / "data"; }
inline std::filesystem::path loopDir() { return dataDir() / "demo-loops" / "bass-clean"; }
inline std::filesystem::path factoryDir() { return dataDir() / "Factory"; }
inline std::filesystem::path fixtureDir() { return std::filesystem::path (QUEN_SOURCE_DIR) / "tests" / "resources" / "fixtures"; }

// The bass loop set in menu order; the fixtures hold one row per loop in this order.
inline const std::vector<std::string>& bassLoopFiles()
{
    static const std::vector<std::string> files { "eleven-light-years-1.wav", "eleven-light-years-2.wav",
                                                  "fifth-dimension.wav", "deep-space-is-my-home.wav",
                                                  "i-am-projection.wav" };
    return files;
}

inline std::vector<std::uint8_t> readBytes (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot open " + path.string());
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

struct WavInfo
{
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<float> samples;   // first channel, full scale = 1
};

// Reads RIFF/WAVE with a PCM (or extensible PCM) "fmt " chunk and 16- or 24-bit samples.
inline WavInfo readWav (const std::filesystem::path& path)
{
    const auto b = readBytes (path);
    auto u16 = [&] (std::size_t o) { return std::uint32_t (b.at (o) | b.at (o + 1) << 8); };
    auto u32 = [&] (std::size_t o) { return u16 (o) | u16 (o + 2) << 16; };
    if (b.size() < 12 || std::string (b.begin(), b.begin() + 4) != "RIFF" || std::string (b.begin() + 8, b.begin() + 12) != "WAVE")
        throw std::runtime_error (path.string() + ": not RIFF/WAVE");
    WavInfo info;
    std::size_t pos = 12;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    while (pos + 8 <= b.size())
    {
        const std::string id (b.begin() + long (pos), b.begin() + long (pos) + 4);
        const std::size_t size = u32 (pos + 4);
        if (pos + 8 + size > b.size())
            throw std::runtime_error (path.string() + ": chunk runs past the end");
        if (id == "fmt ")
        {
            info.format = int (u16 (pos + 8));
            info.channels = int (u16 (pos + 10));
            info.rate = u32 (pos + 12);
            info.bits = int (u16 (pos + 22));
            if (info.format == 0xFFFE && size >= 26)
                info.format = int (u16 (pos + 32));   // sub-format tag of the extensible form
        }
        else if (id == "data")
        {
            data = b.data() + pos + 8;
            dataSize = size;
        }
        pos += 8 + size + (size & 1);
    }
    if (data == nullptr || info.channels < 1 || (info.bits != 16 && info.bits != 24))
        throw std::runtime_error (path.string() + ": no readable PCM data");
    const std::size_t frame = std::size_t (info.channels * info.bits / 8);
    for (std::size_t o = 0; o + frame <= dataSize; o += frame)
    {
        std::int32_t v = info.bits == 24 ? std::int32_t (std::uint32_t (data[o] << 8 | data[o + 1] << 16 | data[o + 2] << 24)) >> 8
                                         : std::int32_t (std::int16_t (data[o] | data[o + 1] << 8));
        info.samples.push_back (float (v) / (info.bits == 24 ? 8388608.0f : 32768.0f));
    }
    return info;
}
} // namespace quen::test
