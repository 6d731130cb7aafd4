// A time-bounded mutation loop over the cabinet file readers (QUEN_FUZZ_SECONDS, default 2),
// seeded with the built-in factory texts: no crash on any bytes, a refused text gives the
// default choice, and an accepted choice writes a text that reads back to the same text.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "synth/CabinetFile.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Damages copies of the built-in cabinet texts until the time is up and sends each result through
// cabir::readState. An accepted state is written, read and written again. The damaged text carries
// over from one run to the next, so edits pile up until a fresh seed replaces it.
TEST (CabinetFileFuzz, MutatedCabinetTextsNeverCrashAndAcceptedOnesRoundTrip)
{
    const double seconds = quen::test::fuzzSeconds();
    std::vector<std::string> seeds;
    for (int kind : { 1, 2 })
        for (const char* id : cabir::factoryCabinetIds (kind))
            seeds.push_back (cabir::builtInCabinetFile (kind, std::string (id) + ".toml"));
    // The last two bytes form one UTF-8 character but are drawn singly, so broken sequences turn
    // up too.
    const std::string alphabet = "[]{}=.,\"#\n 0123456789-truefalsmicbxyq_\xC2\xB7";

    quen::test::FuzzPick pick (quen::test::fuzzSeed (2606));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    std::size_t runs = 0, accepted = 0;
    std::string text;
    while (std::chrono::steady_clock::now() < end)
    {
        // Run 0 also lands here, which fills text before the first edit. With one to three edits a
        // run, a seed takes at most 96 before it is replaced.
        if (runs % 32 == 0)
            text = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (3)); m-- > 0;)
        {
            // The extra one lets an insertion land at the very end of the text.
            const std::size_t at = pick (text.size() + 1);
            switch (pick (4))
            {
                case 0: if (! text.empty()) text[pick (text.size())] = static_cast<char> (pick (256)); break;
                case 1: text.insert (at, 1, alphabet[pick (alphabet.size())]); break;
                case 2: if (at < text.size()) text.erase (at, 1 + pick (6)); break;
                // Splices in 1 to 48 bytes of some seed; substr stops at the end of that seed.
                default: { const auto& other = seeds[pick (seeds.size())]; const std::size_t from = pick (other.size());
                           text.insert (at, other.substr (from, 1 + pick (48))); break; }
            }
        }
        ++runs;
        const auto read = cabir::readState (text);
        if (! read.ok)
        {
            ASSERT_TRUE (read.state.box.empty()) << text;
            continue;
        }
        ++accepted;
        const auto written = cabir::toml::writeState (read.state);
        ASSERT_FALSE (written.empty()) << text;
        const auto again = cabir::readState (written);
        ASSERT_TRUE (again.ok) << written;
        // Compares two written texts, not the input, whose layout and number formats may differ
        // from the writer's.
        ASSERT_EQ (cabir::toml::writeState (again.state), written);
    }
    EXPECT_GT (runs, 100u);
    // Without an accepted text the round trip above would not have run at all.
    EXPECT_GT (accepted, 0u);
}
