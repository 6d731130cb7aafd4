// A time-bounded mutation loop over the cabinet zip import (QUEN_FUZZ_SECONDS, default 2), seeded
// with small archives like the crafted ones (entries that state a size they do not hold, escaping
// and hidden paths, colliding names): any bytes import nothing or whole files no larger than the
// limit, inside the user folder only.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "ZipFixture.h"
#include "panel/editor/CabinetFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace veldra::face;

using quen::test::zipBytes;

TEST (CabinetZipFuzz, MutatedArchivesImportWholeBoundedFilesInsideTheFolder)
{
    const double seconds = quen::test::fuzzSeconds();
    const std::vector<juce::MemoryBlock> seeds = {
        zipBytes ({ { "Cabs/a.wav", 300 }, { "Cabs/sub/b.aiff", 200 }, { "Cabs/readme.txt", 10 } }),
        zipBytes ({ { "big.wav", 20000 }, { "small.wav", 4 } }, 1),   // sizes stated as 1 byte
        zipBytes ({ { "../up.wav", 4 }, { "/abs.wav", 4 }, { "x\\..\\..\\win.wav", 4 }, { ".h/a.wav", 4 }, { "a?.wav", 4 }, { "a.wav", 5 } }),
    };
    const juce::TemporaryFile root;
    const auto user = root.getFile().getChildFile ("IRs"), drop = root.getFile().getChildFile ("drop.zip");
    root.getFile().createDirectory();

    quen::test::FuzzPick pick (quen::test::fuzzSeed (7));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    size_t runs = 0, imported = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        auto zip = seeds[pick (seeds.size())];
        auto* b = static_cast<juce::uint8*> (zip.getData());
        for (int m = 1 + static_cast<int> (pick (4)); m-- > 0;)
        {
            const size_t at = pick (zip.getSize());
            switch (pick (3))
            {
                case 0: b[at] = static_cast<juce::uint8> (pick (256)); break;
                case 1: b[at] ^= static_cast<juce::uint8> (1u << pick (8)); break;
                default: b[at] = pick (2) == 0 ? 0xff : 0x00; break;
            }
        }
        ASSERT_TRUE (drop.replaceWithData (zip.getData(), zip.getSize()));
        const auto result = addCabinetFiles ({ drop.getFullPathName() }, user);
        const auto files = user.findChildFiles (juce::File::findFiles, true);
        ASSERT_EQ (files.size(), result.copied);
        for (const auto& f : files)
            ASSERT_LE (f.getSize(), cabinetFileLimit);
        // Only the user folder and the archive beside it.
        ASSERT_EQ (root.getFile().findChildFiles (juce::File::findFilesAndDirectories, false).size(), user.exists() ? 2 : 1);
        imported += static_cast<size_t> (result.copied);
        user.deleteRecursively();
        ++runs;
    }
    root.getFile().deleteRecursively();
    EXPECT_GT (runs, 20u);
    EXPECT_GT (imported, 0u);
}
