// Art lookup and decoding: the override folder, shipped folders, and what loadArt refuses.
#include "PanelFixture.h"

#include "panel/kit/Art.h"
#include "panel/export/WebpStills.h"
#include "appkit/Paths.h"

#include <webp/encode.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veldra::face;

namespace
{
juce::File artDir() { return juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_ART_DIR", {})); }

juce::MemoryBlock losslessWebp (int w, int h, std::uint32_t argb)
{
    std::vector<std::uint8_t> bgra ((size_t) w * (size_t) h * 4);
    for (size_t i = 0; i < bgra.size(); i += 4)
    {
        bgra[i] = (std::uint8_t) (argb & 255);
        bgra[i + 1] = (std::uint8_t) ((argb >> 8) & 255);
        bgra[i + 2] = (std::uint8_t) ((argb >> 16) & 255);
        bgra[i + 3] = (std::uint8_t) (argb >> 24);
    }
    std::uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessBGRA (bgra.data(), w, h, w * 4, &out);
    juce::MemoryBlock block (out, size);
    WebPFree (out);
    return block;
}

void put (std::vector<std::uint8_t>& v, const char* tag) { for (int i = 0; i < 4; ++i) v.push_back ((std::uint8_t) tag[i]); }
void put32 (std::vector<std::uint8_t>& v, std::uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back ((std::uint8_t) (x >> (8 * i))); }
void put24 (std::vector<std::uint8_t>& v, std::uint32_t x) { for (int i = 0; i < 3; ++i) v.push_back ((std::uint8_t) (x >> (8 * i))); }

// A lossless header declaring w × h (the encoder refuses sides over 16383, the format does not).
std::vector<std::uint8_t> declaredSize (std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> chunk { 0x2f };
    const std::uint32_t bits = (w - 1) | (h - 1) << 14;
    put32 (chunk, bits);
    chunk.resize (64, 0);
    std::vector<std::uint8_t> v;
    put (v, "RIFF");
    put32 (v, (std::uint32_t) (4 + 8 + chunk.size()));
    put (v, "WEBP");
    put (v, "VP8L");
    put32 (v, (std::uint32_t) chunk.size());
    v.insert (v.end(), chunk.begin(), chunk.end());
    return v;
}

// An extended header with the animation flag and an empty animation.
std::vector<std::uint8_t> animated()
{
    std::vector<std::uint8_t> v;
    put (v, "RIFF");
    put32 (v, 4 + 18 + 14);
    put (v, "WEBP");
    put (v, "VP8X");
    put32 (v, 10);
    v.push_back (0x02);
    put24 (v, 0);
    put24 (v, 9);
    put24 (v, 9);
    put (v, "ANIM");
    put32 (v, 6);
    put32 (v, 0);
    v.push_back (0);
    v.push_back (0);
    return v;
}

void writeArt (const juce::String& name, const void* data, size_t size)
{
    auto f = artDir().getChildFile (name);
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (data, size));
}
} // namespace

TEST (LoadArtTest, RefusesOversizedAnimatedAndTruncatedFiles)
{
    // Sides up to 16383 load (checked as long strips to keep the test's memory small).
    for (const auto& [w, h] : { std::pair { 16383, 4 }, std::pair { 4, 16383 } })
    {
        const auto bytes = losslessWebp (w, h, 0xff336699u);
        writeArt ("edge.webp", bytes.getData(), bytes.getSize());
        const auto image = loadArt ("QuenmarBass", "edge.webp");
        ASSERT_TRUE (image.isValid()) << w << "x" << h;
        EXPECT_EQ (image.getWidth(), w);
        EXPECT_EQ (image.getPixelAt (w - 1, h - 1).getARGB(), 0xff336699u);
    }
    const auto good = losslessWebp (10, 10, 0xff336699u);
    struct Case { const char* what; std::vector<std::uint8_t> bytes; };
    const Case cases[] {
        { "16384 wide", declaredSize (16384, 4) },
        { "16384 high", declaredSize (4, 16384) },
        { "animated", animated() },
        { "truncated", std::vector<std::uint8_t> (static_cast<const std::uint8_t*> (good.getData()),
                                                  static_cast<const std::uint8_t*> (good.getData()) + good.getSize() / 2) },
        { "empty", {} },
    };
    for (const auto& c : cases)
    {
        writeArt ("bad.webp", c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (loadArt ("QuenmarBass", "bad.webp").isValid()) << c.what;
    }
    EXPECT_FALSE (loadArt ("QuenmarBass", "missing.webp").isValid());
}

// What lies in the art folder under an art file's name is read only when it is a regular file
// within its bound: a FIFO is never opened (opening one waits for a writer, and the editor with
// it), and a good picture or text grown past its bound is not read.
TEST (LoadArtTest, OnlyARegularFileWithinItsBoundIsRead)
{
    const auto good = losslessWebp (10, 10, 0xff336699u);
    writeArt ("grown.webp", good.getData(), good.getSize());
    writeArt ("grown.txt", "mark", 4);
    ASSERT_TRUE (loadArt ("QuenmarBass", "grown.webp").isValid());
    ASSERT_EQ (loadArtText ("QuenmarBass", "grown.txt"), "mark");
    // Sparse to one byte past the bound: the picture's own bytes decode as before.
    ASSERT_EQ (::truncate (artDir().getChildFile ("grown.webp").getFullPathName().toRawUTF8(), largestArtFileBytes + 1), 0);
    ASSERT_EQ (::truncate (artDir().getChildFile ("grown.txt").getFullPathName().toRawUTF8(), largestArtTextBytes + 1), 0);
    for (const char* name : { "pipe.webp", "pipe.txt" })
        ASSERT_EQ (::mkfifo (artDir().getChildFile (name).getFullPathName().toRawUTF8(), 0600), 0);

    auto loads = std::async (std::launch::async, [] {
        return std::array<bool, 4> { loadArt ("QuenmarBass", "grown.webp").isValid(), loadArtText ("QuenmarBass", "grown.txt").isNotEmpty(),
                                     loadArt ("QuenmarBass", "pipe.webp").isValid(), loadArtText ("QuenmarBass", "pipe.txt").isNotEmpty() };
    });
    const bool returned = loads.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    EXPECT_TRUE (returned) << "a load waited on a FIFO";
    // A reader left waiting on a FIFO is let go by a writer that opens and closes it.
    for (int k = 0; ! returned && loads.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready; ++k)
        for (const char* name : { "pipe.webp", "pipe.txt" })
            if (const int fd = ::open (artDir().getChildFile (name).getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    const auto read = loads.get();
    EXPECT_FALSE (read[0]) << "a picture past its bound";
    EXPECT_FALSE (read[1]) << "a text past its bound";
    EXPECT_FALSE (read[2]) << "a FIFO picture";
    EXPECT_FALSE (read[3]) << "a FIFO text";
    for (const char* name : { "grown.webp", "grown.txt", "pipe.webp", "pipe.txt" })
        artDir().getChildFile (name).deleteFile();
}

TEST (LoadArtTest, HalfTransparentWhiteLoadsPremultiplied)
{
    const auto bytes = losslessWebp (2, 2, 0x80ffffffu);
    writeArt ("half.webp", bytes.getData(), bytes.getSize());
    const auto image = loadArt ("QuenmarBass", "half.webp");
    ASSERT_TRUE (image.isValid());
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    EXPECT_EQ (*reinterpret_cast<const std::uint32_t*> (bits.getPixelPointer (1, 1)), 0x80808080u);
}

// Run from the build tree, the faces folder is the one the build drew the art into, outside the
// checkout whose other content the run reads; naming the checkout's data folder in QUEN_DATA_DIR
// changes nothing, and naming an empty one leaves no art to find.
TEST (ArtLookupTest, ABuildTreeRunFindsTheArtItsBuildDrew)
{
    const juce::File drawn (QUEN_FACE_ART), checkout (QUEN_SOURCE_DIR "/resources/data");
    ASSERT_TRUE (drawn.getChildFile ("dashboard.webp").existsAsFile());
    EXPECT_FALSE (drawn.isAChildOf (checkout));
    const auto empty = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", {})).getChildFile ("empty-data");
    ASSERT_TRUE (empty.createDirectory());
    struct Case { juce::String dataDir; bool drawnArt; };
    for (const auto& c : { Case { {}, true }, Case { checkout.getFullPathName(), true }, Case { empty.getFullPathName(), false } })
    {
        c.dataDir.isEmpty() ? unsetenv ("QUEN_DATA_DIR") : setenv ("QUEN_DATA_DIR", c.dataDir.toRawUTF8(), 1);
        const auto faces = facesFolder ("QuenmarBass");
        EXPECT_EQ (faces == drawn, c.drawnArt) << c.dataDir << ": " << faces.getFullPathName();
        EXPECT_EQ (faces.getChildFile ("dashboard.webp").existsAsFile(), c.drawnArt) << c.dataDir << ": " << faces.getFullPathName();
    }
    unsetenv ("QUEN_DATA_DIR");
    EXPECT_FALSE (loadArt ("QuenmarBass", "knob-drive.webp").isNull());
}

TEST (ArtLookupTest, OverrideFilesAndShippedFoldersResolveFromOnePlace)
{
    // A factory folder of the test's own: the common data root's comes first and, once it exists,
    // is the one the lookup reads (the bundled content is never written to).
    const auto factory = veldra::paths::factoryFolders ("QuenmarBass").getFirst();
    ASSERT_TRUE (factory.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", {}))));
    ASSERT_TRUE (factory.getChildFile ("Faces/QuenmarBass").createDirectory());
    const auto faces = facesFolder ("QuenmarBass");
    ASSERT_EQ (faces, factory.getChildFile ("Faces/QuenmarBass"));
    ASSERT_TRUE (faces.getChildFile ("finds").createDirectory());
    ASSERT_TRUE (faces.getChildFile ("finds/rock.obj").replaceWithText ("factory rock"));
    ASSERT_TRUE (faces.getChildFile ("finds/arch.obj").replaceWithText ("factory arch"));
    ASSERT_TRUE (artDir().getChildFile ("finds").createDirectory());
    ASSERT_TRUE (artDir().getChildFile ("finds/rock.obj").replaceWithText ("override rock"));
    ASSERT_TRUE (artDir().getChildFile ("dashboard.webp").replaceWithText ("x"));

    EXPECT_EQ (artFile ("QuenmarBass", "dashboard.webp", "QUEN_ART_DIR"), artDir().getChildFile ("dashboard.webp"));
    EXPECT_EQ (artFile ("QuenmarBass", "knob-drive.webp", "QUEN_ART_DIR"), faces.getChildFile ("knob-drive.webp"));
    EXPECT_EQ (artFile ("QuenmarBass", "dashboard.webp", "QUEN_NO_SUCH_VARIABLE"), faces.getChildFile ("dashboard.webp"));

    const auto files = shippedFiles ("QuenmarBass", "QUEN_ART_DIR", { "finds" });
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE (files.read ("finds/rock.obj", bytes, 64));
    EXPECT_EQ (std::string (bytes.begin(), bytes.end()), "override rock");
    // Past its cap a file is not read; a FIFO is refused without waiting for a writer.
    EXPECT_FALSE (files.read ("finds/rock.obj", bytes, 12));
    EXPECT_TRUE (bytes.empty());
    ASSERT_EQ (::mkfifo (artDir().getChildFile ("finds/pipe.obj").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (files.read ("finds/pipe.obj", bytes, 64));
    ASSERT_TRUE (artDir().getChildFile ("finds/pipe.obj").deleteFile());
    // The override holds "finds", so its missing file is missing: never mixed with the factory's.
    EXPECT_FALSE (files.exists ("finds/arch.obj"));
    EXPECT_FALSE (files.read ("finds/arch.obj", bytes, 64));
    EXPECT_TRUE (bytes.empty());
    const auto listed = files.list ("finds");
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "rock.obj");
    // "finds" alone is an ordinary name: the override has it as a directory, not as a file.
    EXPECT_FALSE (files.exists ("finds"));
    EXPECT_TRUE (files.exists ("dashboard.webp"));

    artDir().getChildFile ("finds").deleteRecursively();
    EXPECT_TRUE (files.exists ("finds/arch.obj"));   // without the override folder: the factory's, whole
    EXPECT_TRUE (files.list ("missing-folder").empty());
    artDir().getChildFile ("dashboard.webp").deleteFile();
    factory.deleteRecursively();
}
