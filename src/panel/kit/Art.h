#pragma once
// Where the face's art files are and how they are decoded. Art lives in the product's factory
// data folder under "Faces/<product key>"; a developer override folder (an environment variable)
// is tried first for single files, and shipped folders are taken whole from one place.
// Message thread.
#include "worlds/Files.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace veldra::face
{
// factory folder / "Faces" / productKey; where the factory folder is the bundled data's and a
// development build made its own data folder (paths::builtData), that folder's Factory stands in.
juce::File facesFolder (const juce::String& productKey);

// The override folder's file when it exists there, else the faces folder's (existing or not).
juce::File artFile (const juce::String& productKey, const juce::String& fileName, const juce::String& overrideVariable);

// The most an art file may hold. Only a regular file within its bound is read: a FIFO or a
// device in the art folder would hold the editor up or stream without end, and a picture or
// text far past what any art needs is not worth reading whole.
inline constexpr juce::int64 largestArtFileBytes = juce::int64 (64) << 20;
inline constexpr juce::int64 largestArtTextBytes = juce::int64 (1) << 20;

// The art file (override variable QUEN_ART_DIR) decoded into a premultiplied ARGB image; a null
// image when it is missing, not a regular file, past its bound, unreadable, undecodable,
// animated, or has a side of 0 or over 16383.
juce::Image loadArt (const juce::String& productKey, const juce::String& fileName);

// The art file's text (UTF-8, or UTF-16 with its byte-order mark); "" when it is missing, not a
// regular file, past its bound or unreadable.
juce::String loadArtText (const juce::String& productKey, const juce::String& fileName);

// Decodes WebP bytes as loadArt does; null on any refusal.
juce::Image decodeWebp (const void* data, std::size_t size);

// The scene's view of the product's art, with the shipped-folder rule.
veldra::worlds::Files shippedFiles (const std::string& productKey, const std::string& overrideVariable,
                                    const std::vector<std::string>& shippedFolders);
} // namespace veldra::face

namespace veldra::worlds
{
Files juceFiles (std::function<juce::File (const std::string&)> fileResolver,
                 std::function<juce::File (const std::string&)> folderResolver);
} // namespace veldra::worlds
