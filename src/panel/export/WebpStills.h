#pragma once
// Stills of the face and the WebP writing the web export uses: the still at twice the design
// canvas, the writer, the halving downscaler and the three-size writer with its name record.
// Message thread, while an export runs.
#include "panel/kit/Picture.h"

namespace veldra::face
{
// The picture's still part at 3344 × 1882 (scale 2) on transparent; no hooks run.
juce::Image renderFaceImage (const Picture& picture);

// Lossy WebP at the quality clamped to 0..100 (method 6, alpha quality 100); with alpha only
// when some pixel is below 255, written through the product's output writer. "" when written,
// else why not ("could not be encoded", "a folder", "No space left on device").
juce::String writeWebp (const juce::File& destination, const juce::Image& image, float quality);

// The encoded bytes of writeWebp, empty on failure.
juce::MemoryBlock encodeWebp (const juce::Image& image, float quality);

// The image brought to the target size by repeated halving, then one exact rescale.
juce::Image shrinkTo (const juce::Image& image, int width, int height);

// { K: N.webp, K1x: N@1x.webp, KHalf: N@half.webp }.
juce::var variantsOf (const juce::String& baseName, const juce::String& key);

// Writes N.webp and N@1x.webp at quality 70 and N@half.webp at `halfQuality`; the record, or a
// void var for a null image. When given, `failed` receives "<name>: could not be written (<why>)"
// for every file that could not be written and `written` the name of every file that was (the
// record names all three either way, so a caller that publishes it checks `failed` first).
juce::var writeVariants (const juce::File& folder, const juce::String& baseName, const juce::Image& image,
                         const juce::String& key, float halfQuality, juce::StringArray* failed = nullptr,
                         juce::StringArray* written = nullptr);

// folder / "sprites/<name>.webp" at quality 70; its relative name, or a void var on failure
// (with why in `why` when given).
juce::var writeSprite (const juce::File& folder, const juce::String& spriteName, const juce::Image& image, juce::String* why = nullptr);
} // namespace veldra::face
