// The scene's art over the product's files: dashboard pictures decoded with libwebp, and the
// list and contents of the art meshes kept in "finds".
#include "quen/SceneArt.h"

#include <webp/decode.h>

#include <algorithm>

namespace veldra::quen
{
namespace
{
using Picture = SceneArt::Picture;

// Larger sides are refused before the w × h × 4 allocation: no dashboard is that big, and a
// hostile header could otherwise ask for gigabytes.
constexpr int largestSide = 8192;

// Files larger than these are not read at all (the mesh is read on the GL thread as its context
// starts): a dashboard's WebP, an art mesh (some 3 million vertices) and its companion text,
// of which only the first 64 KiB are searched anyway.
constexpr std::size_t largestPictureBytes = std::size_t (64) << 20;
constexpr std::size_t largestMeshBytes = std::size_t (128) << 20;
constexpr std::size_t largestTextBytes = std::size_t (1) << 20;

Picture decode (const std::vector<std::uint8_t>& bytes)
{
    int w = 0, h = 0;
    if (WebPGetInfo (bytes.data(), bytes.size(), &w, &h) == 0 || w < 1 || h < 1 || w > largestSide || h > largestSide)
        return {};
    Picture p { w, h, std::vector<std::uint8_t> (std::size_t (w) * std::size_t (h) * 4, 0) };
    WebPDecoderConfig config;
    if (! WebPInitDecoderConfig (&config))
        return {};
    // A second thread filters rows while the first decodes the next ones: the same pixels, sooner.
    config.options.use_threads = 1;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = p.rgba.data();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = p.rgba.size();
    if (WebPDecode (bytes.data(), bytes.size(), &config) != VP8_STATUS_OK)
        return {};
    return p;
}

std::function<Picture()> picture (const worlds::Files& files, const char* name)
{
    if (! files.exists || ! files.exists (name))
        return {};
    return [files, path = std::string (name)]
    {
        std::vector<std::uint8_t> bytes;
        if (! files.read || ! files.read (path, bytes, largestPictureBytes) || bytes.empty())
            return Picture {};
        return decode (bytes);
    };
}

std::vector<worlds::Files::Entry> sortedList (const worlds::Files& files, const std::string& folder)
{
    std::vector<worlds::Files::Entry> entries;
    if (files.list)
        entries = files.list (folder);
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

bool endsWith (const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

bool readFind (const worlds::Files& files, const std::string& name, std::vector<std::uint8_t>& bytes, std::size_t largest)
{
    return files.read && files.read ("finds/" + name, bytes, largest);
}
} // namespace

SceneArt artOf (worlds::Files files)
{
    SceneArt art;
    art.names = [files]
    {
        std::vector<std::string> names;
        for (const auto& folder : sortedList (files, "finds"))
        {
            if (! folder.directory || ! endsWith (folder.name, "3d"))
                continue;
            for (const auto& entry : sortedList (files, "finds/" + folder.name))
                if (! entry.directory && endsWith (entry.name, ".mesh"))
                {
                    names.push_back (folder.name + "/" + entry.name.substr (0, entry.name.size() - 5));
                    break;
                }
        }
        return names;
    };
    art.text = [files] (const std::string& name)
    {
        std::vector<std::uint8_t> bytes;
        if (! readFind (files, name, bytes, largestTextBytes))
            return std::string();
        return std::string (bytes.begin(), bytes.end());
    };
    art.bytes = [files] (const std::string& name)
    {
        std::vector<std::uint8_t> bytes;
        if (! readFind (files, name, bytes, largestMeshBytes))
            bytes.clear();
        return bytes;
    };
    return art;
}

SceneArt makeSceneArt (const worlds::Files& files)
{
    SceneArt art = artOf (files);
    art.dashboard = picture (files, "dashboard.webp");
    art.dashboardDark = picture (files, "dashboard_dark.webp");
    return art;
}
} // namespace veldra::quen
