/*
 * Paints the face's static picture at double size, scales images down, encodes them as lossy WebP
 * and writes them under names built from a base name. File writing goes through writeWebp, which
 * turns encodeWebp's empty block into an error text; an empty text means success. variantsOf only
 * builds names and touches no disk, so a caller can name a set it wrote earlier.
 */
#include "panel/export/WebpStills.h"

#include "appkit/FileWrite.h"

#include <webp/encode.h>

namespace veldra::face
{
juce::Image renderFaceImage (const Picture& picture)
{
    juce::Image image (juce::Image::ARGB, 2 * Picture::canvasWidth, 2 * Picture::canvasHeight, true);
    juce::Graphics g (image);
    // The image size, this transform and the factor given to paintStatic all stand for the same 2
    // and must change together.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    picture.paintStatic (g, 2.0f);
    return image;
}

namespace
{
// The encoder calls this repeatedly with successive chunks, so it appends. `custom_ptr` must point
// to a MemoryBlock before encoding starts; returning 0 would abort the encode.
int collect (const std::uint8_t* data, size_t size, const WebPPicture* picture)
{
    static_cast<juce::MemoryBlock*> (picture->custom_ptr)->append (data, size);
    return 1;
}
} // namespace

juce::MemoryBlock encodeWebp (const juce::Image& source, float quality)
{
    if (! source.isValid())
        return {};
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const int w = image.getWidth(), h = image.getHeight();
    // WebP allows at most 16383 pixels per side.
    if (w >= 16384 || h >= 16384)
        return {};
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    // One pixel below full alpha decides for four channels. The break only leaves the row; the
    // flag in the outer condition ends the scan.
    bool translucent = false;
    if (image.hasAlphaChannel())
        for (int y = 0; y < h && ! translucent; ++y)
            for (int x = 0; x < w; ++x)
                if (bits.getPixelPointer (x, y)[3] != 255)
                {
                    translucent = true;
                    break;
                }
    const int channels = translucent ? 4 : 3;
    // The zero fill matters: fully transparent pixels are skipped below, which also avoids
    // dividing by zero alpha, and stay all zero.
    std::vector<std::uint8_t> buffer ((std::size_t) w * (std::size_t) h * (std::size_t) channels, 0);
    auto* out = buffer.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, out += channels)
        {
            const auto word = *reinterpret_cast<const std::uint32_t*> (bits.getPixelPointer (x, y));
            const std::uint32_t a = word >> 24, r = (word >> 16) & 255, g = (word >> 8) & 255, b = word & 255;
            if (a == 0)
                continue;
            // JUCE stores colours multiplied by alpha, while WebP expects them plain. A stored 64
            // at alpha 128 becomes 64 * 255 / 128 = 127; the cap at 255 catches a colour slightly
            // above its alpha.
            auto unpremultiply = [a] (std::uint32_t c) { return (std::uint8_t) (a == 255 ? c : std::min<std::uint32_t> (255, c * 255 / a)); };
            out[0] = unpremultiply (b);
            out[1] = unpremultiply (g);
            out[2] = unpremultiply (r);
            if (channels == 4)
                out[3] = (std::uint8_t) a;
        }

    WebPConfig config;
    // The preset fills the whole config, so it must come before the individual settings; its 75 is
    // replaced by the clamped `quality`.
    if (! WebPConfigPreset (&config, WEBP_PRESET_DEFAULT, 75.0f))
        return {};
    config.quality = juce::jlimit (0.0f, 100.0f, quality);
    config.method = 6;
    config.alpha_quality = 100;
    config.lossless = 0;
    if (! WebPValidateConfig (&config))
        return {};
    WebPPicture picture;
    if (! WebPPictureInit (&picture))
        return {};
    picture.width = w;
    picture.height = h;
    juce::MemoryBlock output;
    const int stride = w * channels;
    const bool imported = channels == 4 ? WebPPictureImportBGRA (&picture, buffer.data(), stride)
                                        : WebPPictureImportBGR (&picture, buffer.data(), stride);
    if (imported)
    {
        picture.writer = collect;
        picture.custom_ptr = &output;
        // A failed encode may already have delivered chunks. Clearing them keeps the rule that an
        // empty block means failure.
        if (! WebPEncode (&config, &picture))
            output.reset();
    }
    // Reached after a failed import or encode too, as the picture may own memory by then.
    WebPPictureFree (&picture);
    return output;
}

juce::String writeWebp (const juce::File& destination, const juce::Image& image, float quality)
{
    // Encoding comes first, so an image that cannot be encoded creates no folder and leaves an
    // existing file alone.
    const auto bytes = encodeWebp (image, quality);
    if (bytes.getSize() == 0)
        return "could not be encoded";
    // A folder where the picture goes is the user's: the writer refuses it.
    if (const auto made = destination.getParentDirectory().createDirectory(); made.failed())
        return made.getErrorMessage();
    return kestrune::appkit::writeFile (destination, bytes);
}

juce::Image shrinkTo (const juce::Image& source, int width, int height)
{
    // A quarter of a 3 pixel side is 0 in integer division; the floor of 1 keeps the target a
    // valid size.
    width = std::max (1, width);
    height = std::max (1, height);
    auto image = source;
    // From 1000 to 200 wide the steps are 500 and 250; then 2 * 200 is no longer below 250 and the
    // exact rescale finishes. The max holds a side at its target while the other still halves.
    while (2 * width < image.getWidth() || 2 * height < image.getHeight())
        image = image.rescaled (std::max (width, image.getWidth() / 2), std::max (height, image.getHeight() / 2),
                                juce::Graphics::highResamplingQuality);
    if (image.getWidth() != width || image.getHeight() != height)
        image = image.rescaled (width, height, juce::Graphics::highResamplingQuality);
    return image;
}

juce::var variantsOf (const juce::String& baseName, const juce::String& key)
{
    auto* record = new juce::DynamicObject();
    record->setProperty (key, baseName + ".webp");
    record->setProperty (key + "1x", baseName + "@1x.webp");
    record->setProperty (key + "Half", baseName + "@half.webp");
    return juce::var (record);
}

juce::var writeVariants (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                         const juce::String& key, float halfQuality, juce::StringArray* failed,
                         juce::StringArray* written)
{
    if (! image.isValid())
        return {};
    // Each file is tried on its own: one failure is noted and the remaining sizes are still
    // written.
    auto write = [&] (const juce::String& name, const juce::Image& picture, float quality) {
        if (const auto why = writeWebp (folder.getChildFile (name), picture, quality); why.isEmpty())
        {
            if (written != nullptr)
                written->add (name);
        }
        else if (failed != nullptr)
            failed->add (name + ": could not be written (" + why + ")");
    };
    write (baseName + ".webp", image, 70.0f);
    // A 3344 x 1882 image gives 1672 x 941 here and 836 x 470 below, with fractions dropped.
    write (baseName + "@1x.webp", shrinkTo (image, image.getWidth() / 2, image.getHeight() / 2), 70.0f);
    write (baseName + "@half.webp", shrinkTo (image, image.getWidth() / 4, image.getHeight() / 4), halfQuality);
    return variantsOf (baseName, key);
}

juce::var writeSprite (const juce::File& folder, const juce::String& spriteName, const juce::Image& image, juce::String* why)
{
    // The name is relative with a forward slash, ready to be published as it is; writeWebp creates
    // the "sprites" folder when needed.
    const auto name = "sprites/" + spriteName + ".webp";
    if (auto failed = writeWebp (folder.getChildFile (name), image, 70.0f); failed.isNotEmpty())
    {
        if (why != nullptr)
            *why = std::move (failed);
        return {};
    }
    return name;
}
} // namespace veldra::face
