/*
 * Finds a product's art on disk, loads it as premultiplied ARGB images or text, and offers the
 * same lookup as a set of file callbacks. artFile prefers a file in the folder named by an
 * environment variable and otherwise points into the product's Faces folder. loadArt and
 * loadArtText use a fixed variable and return an empty result on failure, while shippedFiles takes
 * the variable from its caller and passes two resolvers to juceFiles, which reads, checks and
 * lists. The lookup is repeated on each call, so a changed override takes effect at once.
 */
#include "panel/kit/Art.h"

#include "appkit/Paths.h"
#include "channels/impulses/FileBytes.h"

#include <webp/decode.h>

#include <algorithm>
#include <filesystem>

namespace veldra::face
{
namespace
{
// A relative value is resolved against the working directory and an absolute one is used as it
// stands. An unset variable gives a default File, which the callers compare against to mean no
// override.
juce::File overrideFolder (const juce::String& variable)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}
} // namespace

// The build's folder replaces the factory folder only when that is exactly the bundled "Factory";
// a factory folder anywhere else is kept.
juce::File facesFolder (const juce::String& productKey)
{
    namespace paths = veldra::paths;
    auto factory = paths::factoryFolder (productKey.toStdString());
    // A development build draws the art into its own tree, not into the checkout it reads the
    // rest of the bundled content from: there the build's folder stands in for the checkout's.
    if (auto built = paths::builtData(); built != juce::File() && factory == paths::bundledData().getChildFile ("Factory"))
        factory = built.getChildFile ("Factory");
    return factory.getChildFile ("Faces").getChildFile (productKey);
}

// The override works file by file: a folder holding a single picture replaces just that one. The
// fallback path is returned without checking that it exists, so the reader must handle a missing
// file.
juce::File artFile (const juce::String& productKey, const juce::String& fileName, const juce::String& overrideVariable)
{
    if (auto folder = overrideFolder (overrideVariable); folder != juce::File())
        if (auto f = folder.getChildFile (fileName); f.existsAsFile())
            return f;
    return facesFolder (productKey).getChildFile (fileName);
}

juce::Image decodeWebp (const void* data, std::size_t size)
{
    WebPDecoderConfig config;
    if (! WebPInitDecoderConfig (&config))
        return {};
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (WebPGetFeatures (bytes, size, &config.input) != VP8_STATUS_OK)
        return {};
    const int w = config.input.width, h = config.input.height;
    // Animations are turned away because the single decode below yields one still picture; the
    // size limits are those of the format.
    if (config.input.has_animation || w < 1 || h < 1 || w > 16383 || h > 16383)
        return {};
    // Decoded straight into the image's rows, then premultiplied in place.
    juce::Image image (juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    // A second thread filters rows while the first decodes the next ones: the same pixels, sooner.
    config.options.use_threads = 1;
    config.output.colorspace = MODE_BGRA;
    // The decoder writes into memory the image owns, so there is no decoder buffer to free on any
    // return path.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bits.data;
    // A row may be longer than 4 * w bytes, so the image's own stride is passed on and used for
    // the total size.
    config.output.u.RGBA.stride = bits.lineStride;
    config.output.u.RGBA.size = (size_t) bits.lineStride * (size_t) h;
    // A damaged file may have filled some rows already; the partly decoded image is dropped.
    if (WebPDecode (bytes, size, &config) != VP8_STATUS_OK)
        return {};
    for (int y = 0; y < h; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*> (bits.getLinePointer (y));
        for (int x = 0; x < w; ++x)
        {
            // Bytes B, G, R, A: on this little-endian layout the word is already A R G B.
            const std::uint32_t word = row[x];
            const std::uint32_t a = word >> 24;
            if (a == 255)
                continue;
            // Adding 127 rounds to the nearest value: 101 at alpha 128 gives (12928 + 127) / 255 =
            // 51, where plain division gives 50. Alpha 0 clears the colour, and no colour ends
            // above its alpha, as premultiplied pixels require.
            const std::uint32_t r = ((word >> 16 & 255) * a + 127) / 255, g = ((word >> 8 & 255) * a + 127) / 255,
                                b = ((word & 255) * a + 127) / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return image;
}

juce::Image loadArt (const juce::String& productKey, const juce::String& fileName)
{
    juce::MemoryBlock bytes;
    // The read answers with a text that is empty on success, so any text ends in a null image.
    if (veldra::file_bytes::read (artFile (productKey, fileName, "QUEN_ART_DIR"), largestArtFileBytes, bytes).isNotEmpty())
        return {};
    juce::Image image;
    // The file name's ending picks the decoder, in either letter case; other names go to JUCE's
    // own image formats.
    if (fileName.endsWithIgnoreCase (".webp"))
        image = decodeWebp (bytes.getData(), bytes.getSize());
    else
        image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    if (! image.isValid())
        return {};
    // Some formats load without an alpha channel; converting here means callers get ARGB whatever
    // the file was.
    return image.convertedToFormat (juce::Image::ARGB);
}

juce::String loadArtText (const juce::String& productKey, const juce::String& fileName)
{
    juce::MemoryBlock bytes;
    // A failed read gives the same empty string as an empty file, so callers cannot tell the two
    // apart.
    if (veldra::file_bytes::read (artFile (productKey, fileName, "QUEN_ART_DIR"), largestArtTextBytes, bytes).isNotEmpty())
        return {};
    return juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
}

veldra::worlds::Files shippedFiles (const std::string& productKey, const std::string& overrideVariable,
                                    const std::vector<std::string>& shippedFolders)
{
    // Copied into the lambdas by value, because the returned callbacks live on after this call and
    // its arguments.
    const juce::String key (productKey), variable (overrideVariable);
    auto folderLookup = [key, variable] (const std::string& name)
    {
        if (auto folder = overrideFolder (variable); folder != juce::File())
            if (auto f = folder.getChildFile (juce::String (name)); f.isDirectory())
                return f;
        return facesFolder (key).getChildFile (juce::String (name));
    };
    // A name under a shipped folder resolves inside that folder, taken whole from one place.
    auto shipped = [folderLookup, shippedFolders] (const std::string& name, juce::File& out)
    {
        // With "clouds" among the shipped folders, "clouds/a/b.webp" becomes a/b.webp inside the
        // folder found for "clouds". If the override has that folder, a file absent from it is not
        // looked up in the product's own copy. A name without a slash is left to the caller's
        // fallback.
        const auto slash = name.find ('/');
        if (slash == std::string::npos)
            return false;
        const auto head = name.substr (0, slash);
        if (std::find (shippedFolders.begin(), shippedFolders.end(), head) == shippedFolders.end())
            return false;
        out = folderLookup (head).getChildFile (juce::String (name.substr (slash + 1)));
        return true;
    };
    auto fileResolver = [shipped, key, variable] (const std::string& name)
    {
        juce::File f;
        if (shipped (name, f))
            return f;
        return artFile (key, juce::String (name), variable);
    };
    auto folderResolver = [shipped, folderLookup] (const std::string& name)
    {
        juce::File f;
        if (shipped (name, f))
            return f;
        // A shipped folder's bare name arrives here and finds the same place as the files beneath
        // it.
        return folderLookup (name);
    };
    return veldra::worlds::juceFiles (fileResolver, folderResolver);
}
} // namespace veldra::face

namespace veldra::worlds
{
// Wraps the two resolvers into read, exists and list. They run anew on each call, so they must
// stay callable as long as the returned Files is used.
Files juceFiles (std::function<juce::File (const std::string&)> fileResolver,
                 std::function<juce::File (const std::string&)> folderResolver)
{
    Files files;
    files.read = [fileResolver] (const std::string& name, std::vector<std::uint8_t>& bytes, std::size_t largest)
    {
        bytes.clear();
        const auto file = fileResolver (name);
        std::error_code error;
        // The error_code overload reports a missing path as false instead of throwing. Requiring a
        // regular file keeps folders and pipes from being opened.
        if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error) || file.getSize() > (juce::int64) largest)
            return false;
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;
        // Checked again on the open stream, as the file may have grown since the first look.
        if (in.getTotalLength() > (juce::int64) largest)
            return false;
        bytes.resize ((std::size_t) std::max<juce::int64> (0, in.getTotalLength()));
        // An empty file is a success with no bytes, not a failure.
        if (bytes.empty())
            return true;
        // A short read fails, and `bytes` then still has its full size, so its content counts only
        // when the result is true. The length is passed as an int, which `largest` must respect.
        return in.read (bytes.data(), (int) bytes.size()) == (int) bytes.size();
    };
    files.exists = [fileResolver] (const std::string& name) { return fileResolver (name).existsAsFile(); };
    files.list = [folderResolver] (const std::string& folder)
    {
        std::vector<Files::Entry> entries;
        const auto dir = folderResolver (folder);
        // A missing folder gives the same empty list as an empty one.
        if (! dir.isDirectory())
            return entries;
        for (const auto& child : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
            entries.push_back ({ child.getFileName().toStdString(), child.isDirectory() });
        // Directory order differs between file systems; sorting makes the result repeatable. The
        // comparison is by bytes, so "B" comes before "a".
        std::sort (entries.begin(), entries.end(), [] (const Files::Entry& a, const Files::Entry& b) { return a.name < b.name; });
        return entries;
    };
    return files;
}
} // namespace veldra::worlds
