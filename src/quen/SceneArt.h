#pragma once
// The scene's art accessors: the dashboard pictures (day and dark) and the art meshes of the
// folder "finds". Each accessor keeps its own copy of the file functions and no state between
// calls, so any thread may call it; the driver takes the record by move and the renderer keeps it.
#include "worlds/Files.h"
#include "worlds/UnderwaterGl.h"

#include <functional>
#include <string>
#include <vector>

namespace veldra::quen
{
struct SceneArt
{
    using Picture = underwater::UnderwaterGl::Picture;

    std::function<Picture()> dashboard;      // "dashboard.webp", decoded anew on every call
    std::function<Picture()> dashboardDark;  // "dashboard_dark.webp"
    std::function<std::vector<std::string>()> names;            // "FOLDER/STEM" for each art mesh
    std::function<std::string (const std::string&)> text;       // a file under "finds" as text
    std::function<std::vector<std::uint8_t> (const std::string&)> bytes;
};

// names, text and bytes over files (the dashboard accessors are left unset). A folder of "finds"
// whose name ends in "3d" offers its first ".mesh" file by name.
SceneArt artOf (worlds::Files files);

// Both dashboard pictures and the art meshes over files. An accessor for a picture that does not
// exist now is left unset; one whose file cannot be read or decoded gives the empty picture.
SceneArt makeSceneArt (const worlds::Files& files);
} // namespace veldra::quen
