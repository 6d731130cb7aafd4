#pragma once
// Fixtures for the scene art and driver tests, made here: a temporary folder of art files,
// WebP pictures encoded with libwebp, and a dashboard of the windscreen's 1672 × 941 stage (an
// opaque frame round a clear glass rectangle, with a round dial of ink on the frame).
#include <webp/encode.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quen::test
{
struct TempFolder
{
    std::filesystem::path path;

    TempFolder()
    {
        static std::atomic<int> serial { 0 };
        path = std::filesystem::temp_directory_path()
               / ("quen-art-" + std::to_string (::getpid()) + "-" + std::to_string (serial++));
        std::filesystem::remove_all (path);
        std::filesystem::create_directories (path);
    }
    ~TempFolder() { std::filesystem::remove_all (path); }

    void write (const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const auto file = path / name;
        std::filesystem::create_directories (file.parent_path());
        std::ofstream (file, std::ios::binary).write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    }
    void write (const std::string& name, const std::string& text) const { write (name, std::vector<std::uint8_t> (text.begin(), text.end())); }
};

// A lossless WebP file of w × h pixels, colour (x, y) → RGBA.
template <typename F>
std::vector<std::uint8_t> webpOf (int w, int h, F&& colour)
{
    std::vector<std::uint8_t> rgba (std::size_t (w) * std::size_t (h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::array<std::uint8_t, 4> c = colour (x, y);
            std::copy (c.begin(), c.end(), rgba.begin() + std::ptrdiff_t ((std::size_t (y) * std::size_t (w) + std::size_t (x)) * 4));
        }
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA (rgba.data(), w, h, w * 4, &out);
    std::vector<std::uint8_t> file (out, out + size);
    WebPFree (out);
    return file;
}

// The glass of the fixture dashboard, in pixels of the 1672 × 941 picture.
constexpr int dashW = 1672, dashH = 941;
constexpr int glassX0 = 180, glassY0 = 90, glassX1 = 1490, glassY1 = 520;

inline std::vector<std::uint8_t> dashboardWebp()
{
    return webpOf (dashW, dashH, [] (int x, int y) {
        if (x >= glassX0 && x < glassX1 && y >= glassY0 && y < glassY1)
            return std::array<std::uint8_t, 4> { 0, 0, 0, 0 };
        const double dx = x - 119.2, dy = y - 564.9;
        if (dx * dx + dy * dy < 30 * 30)
            return std::array<std::uint8_t, 4> { 235, 190, 90, 255 }; // the dial's ink
        return std::array<std::uint8_t, 4> { 40, 42, 46, 255 };
    });
}
} // namespace quen::test
