#include "OutputFile.h"
#include "Command.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quen::cli
{
void writeFileReplacing (const std::string& path, const void* data, std::size_t size)
{
    std::filesystem::path temp (path);
    temp += ".partial-" + std::to_string (::getpid());
    {
        std::ofstream out (temp, std::ios::binary | std::ios::trunc);
        out.write (static_cast<const char*> (data), std::streamsize (size));
        out.close();
        if (! out)
        {
            std::error_code ignored;
            std::filesystem::remove (temp, ignored);
            throw InputError ("cannot write '" + path + "'");
        }
    }
    std::error_code ec;
    std::filesystem::rename (temp, path, ec);
    if (ec)
    {
        std::error_code ignored;
        std::filesystem::remove (temp, ignored);
        throw InputError ("cannot write '" + path + "': " + ec.message());
    }
}

void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            const std::uint32_t* in = argb + (std::size_t) y * (std::size_t) stride;
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = in[x];
                row[x].setARGB ((juce::uint8) (p >> 24), (juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
                row[x].premultiply();
            }
        }
    }
    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
        throw InputError ("cannot encode '" + path + "' as PNG");
    writeFileReplacing (path, encoded.getData(), encoded.getDataSize());
}
} // namespace quen::cli
