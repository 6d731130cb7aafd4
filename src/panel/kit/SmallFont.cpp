/*
 * Makes a new font on each call; a given typeface keeps its own style, and only the fallback asks
 * for bold.
 */
#include "panel/kit/SmallFont.h"

namespace veldra::face
{
juce::Font smallFont (const juce::Typeface::Ptr& faceTypeface)
{
    constexpr float height = 13.0f;
    if (faceTypeface != nullptr)
        return juce::Font (faceTypeface).withHeight (height);
    return juce::Font (height, juce::Font::bold);
}
} // namespace veldra::face
