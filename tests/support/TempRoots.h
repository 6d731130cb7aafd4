#pragma once
// Points the three roots every product folder hangs from (user data, common data, home) at a fresh
// temporary folder for the life of the object, so a test never touches the user's real files.
#include "appkit/Paths.h"

namespace quen::test
{
struct TempRoots
{
    juce::TemporaryFile rootFile { "quen-roots" };
    juce::File root = rootFile.getFile();
    juce::File user = root.getChildFile ("user"), common = root.getChildFile ("common"), homeRoot = root.getChildFile ("home");

    TempRoots()
    {
        root.createDirectory();
        veldra::paths::setRoots ({ user, common, homeRoot });
    }
    ~TempRoots()
    {
        veldra::paths::clearRoots();
        root.deleteRecursively();
    }
    TempRoots (const TempRoots&) = delete;
    TempRoots& operator= (const TempRoots&) = delete;
};
} // namespace quen::test
