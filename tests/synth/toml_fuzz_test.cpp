// A time-bounded mutation loop over the TOML parser (QUEN_FUZZ_SECONDS, default 2): any bytes give
// one error with a code and a position, or a tree whose canonical text parses back to a tree with
// the same text, and which toml++ reads alike.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "TomlPeer.h"
#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace ct = cabir::toml;

// Mutates a few seed texts until the time is up and hands each result to the parser. A refused
// text must carry an error within the known codes and a position counted from 1. An accepted one
// is written out, parsed again and compared, then checked against a second parser. Mutations pile
// up from run to run, so a text drifts away from its seed until the next fresh start.
TEST (TomlFuzz, MutatedTextsNeverCrashAndAcceptedOnesRoundTrip)
{
    const double seconds = quen::test::fuzzSeconds();

    const std::vector<std::string> seeds = {
        "cabir = 1\nname = \"4x10 \xC3\xA9t\xC3\xA9\"\n\n[cab]\nbox = \"4x10-classic\"\nslope = 12\nhorn_db = -6.0\n\n"
        "[mic.a]\nid = \"dyn-57\"\ndistance = 0.050\nangle = 15\n\n[[eq.band]]\nhz = 120.0\ndb = -1.5\n",
        "a = [\n  1, # one\n  2,\n]\nb = { x = 1, y.z = \"q\\u00e9\\n\", t = [{ k = true }] }\n\"quoted\\tkey\" = 0.000000001\n",
        "s = \"\"\"\r\nline \\\n   two \"\"\"\"\"\nt = \"\\U0001F3B8\"\n[a.b]\n[a]\nc = -0.0\n[[x]]\n[x.y]\n[[x]]\n",
        "",
    };
    // The last two characters are the two bytes of one UTF-8 letter, picked singly, so an
    // insertion often leaves a broken sequence.
    const std::string alphabet = "[]{}=.,\"\\#\n\r\t 0123456789_+-eExtruefalsu\xC3\xA9";

    quen::test::FuzzPick pick (quen::test::fuzzSeed (1903));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    std::size_t runs = 0, accepted = 0;
    std::string text = seeds[0];
    while (std::chrono::steady_clock::now() < end)
    {
        // Runs 0, 64, 128 and so on start again from a random seed.
        if (runs % 64 == 0)
            text = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (4)); m-- > 0;)
        {
            // This may equal the length, which is a valid place to insert; erasing and copying
            // skip that case.
            const std::size_t at = pick (text.size() + 1);
            switch (pick (5))
            {
                case 0: if (! text.empty()) text[pick (text.size())] = static_cast<char> (pick (256)); break;
                case 1: text.insert (at, 1, alphabet[pick (alphabet.size())]); break;
                case 2: if (at < text.size()) text.erase (at, 1 + pick (8)); break;
                // substr returns a string of its own, so text can grow while the copied piece, 1
                // to 32 bytes, goes in.
                case 3: if (at < text.size()) text.insert (pick (text.size()), text.substr (at, 1 + pick (32))); break;
                default: { const auto& other = seeds[pick (seeds.size())]; const std::size_t from = pick (other.size());
                           text.insert (at, other.substr (from, 1 + pick (64))); break; }
            }
        }
        // Copied pieces could otherwise make the text grow for up to 64 runs and leave time for
        // fewer of them.
        if (text.size() > (16u << 10))
            text = seeds[0];
        ++runs;

        const auto r = ct::parse (text);
        if (! r.ok())
        {
            ASSERT_GE (r.error.code, 1) << text;
            ASSERT_LE (r.error.code, 31) << text;
            ASSERT_GE (r.error.line, 1) << text;
            ASSERT_GE (r.error.column, 1) << text;
            continue;
        }
        ++accepted;
        const auto canonical = ct::write (r.root);
        // The length worked out without writing must match the bytes really written.
        ASSERT_EQ (ct::measure (r.root).length, canonical.size()) << text;
        ASSERT_TRUE (! canonical.empty() || r.root.entries.empty()) << text;
        const auto again = ct::parse (canonical);
        ASSERT_TRUE (again.ok()) << again.error.code << " at " << again.error.line << ":" << again.error.column << "\n" << canonical;
        ASSERT_EQ (ct::write (again.root), canonical) << text;
        ASSERT_EQ (ct::parse (ct::write (again.root)).root, again.root) << text;
        std::string why;
        // toml++ looks keys up by name, so this also holds where the writer moved sub-tables after
        // their parent's plain keys.
        ASSERT_TRUE (quen::test::peerReadsAlike (canonical, r.root, why)) << why << "\n" << canonical;
    }
    // Without these two counts the test could pass with hardly a run, or with no text reaching the
    // round trip.
    EXPECT_GT (runs, 100u);
    EXPECT_GT (accepted, 10u);
}
