// A time-bounded mutation loop over readManifest (QUEN_FUZZ_SECONDS, default 2): any text must
// give a result without crashing, the same result twice, and a non-rig result with no chain.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "RigFixtures.h"
#include "rigs/RigManifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace veldra::device;

// Mutates two valid manifests over and over until the time is up, and reads each result twice into
// fresh objects. The edits pile up on one text, which starts again from a seed every 64 runs or
// when it grows too long. The two reads must agree on the rig flag and on the whole manifest, and
// a text that is not a rig must leave the chain empty. A failure prints the text that caused it.
TEST (ManifestFuzz, MutatedManifestsNeverCrashAndReadTheSameTwice)
{
    const double seconds = quen::test::fuzzSeconds();

    const std::vector<std::string> seeds = {
        quen::test::rigJson (R"("slot":"amp","gear":{"model":"M","year":1970,"url":"https://x"},"high_pass":{"hz":80,"db_per_oct":12},
            "controls":[{"name":"Gain","role":"gain","values":[0,5,10],"sweep":10}],
            "files":[{"file":"a.nam","settings":{"Gain":5},"lag_samples":3,"clean_match":{"lag_samples":1,"polarity":-1,"allpass_hz":[100]}}],
            "tone":[{"name":"Bass","reference":"1","positions":[{"value":"1","sections":[{"type":"bell","hz":100,"q":1,"gain_db":-2}]},
                                                                 {"value":"2","sections":[{"type":"tilt","hz":100,"q":1,"gain_db":2}]}]},
                    {"name":"Mid","sweep":10,"reference":"3","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-12,12],"hz_by":"Freq","hz_at":null}]},
                    {"name":"Freq","reference":"b","positions":[{"value":"a","hz":250},{"value":"b","hz":400}]},
                    {"name":"Curve","reference":"a","grid":{"points":2},"positions":[{"value":"a","db":[1,2]},{"value":"b","db":[2,3]}]}],
            "blend":[{"name":"B","sweep":4,"positions":[{"value":"a","norm":0,"wet_db":-3}]}])", R"("rig_id":"id","schema":3)"),
        R"({"format":"veldrarig","chain":[{"kind":"eq","defaults":{"a":1},"hidden":["x"]},{"kind":"ir","files":["a.wav"]}]})",
    };
    // JSON punctuation, digits and the letters of true, false and null, so that an inserted
    // character often leaves the text close to valid.
    const std::string alphabet = "{}[]\",:0123456789.-+eE truefalsnul\\/u\"";

    quen::test::FuzzPick pick (quen::test::fuzzSeed (1234));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    size_t runs = 0;
    std::string text = seeds[0];
    while (std::chrono::steady_clock::now() < end)
    {
        if (runs % 64 == 0)
            text = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (4)); m-- > 0;)
        {
            // May equal the text's length, which allows inserting at the end. The cases that erase
            // or copy from this position therefore check it first.
            const size_t at = pick (text.size() + 1);
            switch (pick (5))
            {
                // Any byte value can be written, including zero and bytes that are not valid
                // UTF-8.
                case 0: if (! text.empty()) text[pick (text.size())] = static_cast<char> (pick (256)); break;
                case 1: text.insert (at, 1, alphabet[pick (alphabet.size())]); break;
                case 2: if (at < text.size()) text.erase (at, 1 + pick (8)); break;
                case 3: if (at < text.size()) text.insert (pick (text.size()), text.substr (at, 1 + pick (32))); break;
                default: { auto& other = seeds[pick (seeds.size())]; const size_t from = pick (other.size());
                           text.insert (at, other.substr (from, 1 + pick (64))); break; }
            }
        }
        // Several cases lengthen the text, so past 65,536 bytes it returns to the first seed and
        // single reads stay short.
        if (text.size() > (64u << 10))
            text = seeds[0];

        RigManifest first, second;
        // The flags start out opposite, so a reader that left its flag unset would fail the
        // comparison.
        bool firstIsRig = false, secondIsRig = true;
        readManifest (first, text, firstIsRig);
        readManifest (second, text, secondIsRig);
        ASSERT_EQ (firstIsRig, secondIsRig) << text;
        ASSERT_TRUE (first == second) << text;
        if (! firstIsRig)
        {
            ASSERT_TRUE (first.chain.empty()) << text;
        }
        ++runs;
    }
    // Shows that the loop did real work and did not spend its time on a few very slow reads.
    EXPECT_GT (runs, 100u);
}

TEST (ManifestFuzz, DeepNestingReadsWithoutExhaustingTheStack)
{
    // The 200,000 nested arrays sit in a member the stage does not use. They must neither exhaust
    // the stack nor cost the manifest its stage.
    std::string deep = R"({"format":"veldrarig","chain":[{"kind":"nam","x":)" + std::string (200000, '[') + std::string (200000, ']') + "}]}";
    RigManifest m;
    bool isRig = false;
    readManifest (m, deep, isRig);
    EXPECT_TRUE (isRig);
    EXPECT_EQ (m.chain.size(), 1u);
}
