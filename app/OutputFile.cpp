/*
 * Sends a command's results to disk: writePng encodes pixels in memory and passes the bytes to
 * writeOutputFile, which runs checkOutputPath before the shared writer.
 */
#include "OutputFile.h"
#include "Command.h"
#include "InputFile.h"

#include "appkit/files/OutputFile.h"

#include <juce_graphics/juce_graphics.h>

namespace quen::cli
{
void checkOutputPath (const std::string& path)
{
    if (path.empty())
        throw InputError ("an output path is empty");
    // Knows only the inputs checked so far, so a command must read its inputs before it writes. A
    // path where nothing exists yet matches none and passes.
    if (const auto input = inputAt (path))
        throw InputError ("'" + path + "': is " + (*input == path ? std::string ("an input") : "the same file as the input '" + *input + "'")
                          + " of this command; not replaced");
}

void writeOutputFile (const std::string& path, const void* data, std::size_t size)
{
    checkOutputPath (path);
    if (const auto why = kestrune::appkit::writeOutputFile (path, data, size); ! why.empty())
        throw InputError ("'" + path + "': cannot be written (" + why + ")");
}

void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride)
{
    // Left uncleared, as the loop below sets every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        // Scoped so that the pixel access ends before the image is encoded.
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            const std::uint32_t* in = argb + (std::size_t) y * (std::size_t) stride;
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = in[x];
                row[x].setARGB ((juce::uint8) (p >> 24), (juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
                // JUCE's ARGB images hold premultiplied colour, while the input is taken as
                // straight alpha.
                row[x].premultiply();
            }
        }
    }
    // Encoding in memory means a failed encode leaves an existing file untouched.
    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
        throw InputError ("cannot encode '" + path + "' as PNG");
    writeOutputFile (path, encoded.getData(), encoded.getDataSize());
}
} // namespace quen::cli
