// The "tone" and "blend" arrays of a capture stage: which sections are kept, which are dropped,
// which texts reject the whole manifest, and the cross-checks between a band and the frequency
// section it follows.
#include "RigFixtures.h"
#include "rigs/RigManifest.h"

#include <gtest/gtest.h>

using namespace veldra::device;
using quen::test::rigJson;

namespace
{
// Wraps the given JSON object texts in a "tone" array, adds a "blend" array on request and parses
// the result. An empty tone string still gives a valid, empty array. isRig carries the reader's
// verdict back, so callers preset it to the opposite of what they expect; a reader that left it
// untouched would then fail the check.
RigManifest readTone (const std::string& tone, bool& isRig, const std::string& blend = "")
{
    RigManifest m;
    // With no blend text the "blend" key is left out altogether rather than written as an empty
    // array.
    readManifest (m, rigJson (R"("tone":[)" + tone + "]" + (blend.empty() ? "" : R"(,"blend":[)" + blend + "]")), isRig);
    return m;
}

// Gives the sections of the first chain stage, or an empty list when the manifest has no stage, so
// a size check after a rejected manifest reads 0 instead of indexing an empty chain. The result
// refers into m, so keep the manifest in a named variable for as long as the sections are used.
const std::vector<ToneSection>& sections (const RigManifest& m)
{
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller looked.
    static const std::vector<ToneSection> none;
    return m.chain.empty() ? none : m.chain[0].sections;
}

// A valid stepped section whose positions each carry one bell band.
const std::string bandPositions = R"({"name":"Bass","reference":"1","default":"2","positions":[
    {"value":"1","sections":[{"type":"bell","hz":100,"q":1,"gain_db":-2}]},
    {"value":"2","sections":[{"type":"tilt","hz":100,"q":1,"gain_db":2,"pivot":1.5}]}]})";

// A swept band section whose band follows the frequency section "Freq".
std::string follower (const std::string& band = R"("hz":400,"q":1)", const std::string& reference = R"("3")")
{
    // Both arguments are pasted in as raw JSON: band is a run of members without braces, and
    // reference brings its own quotes. The default 400 Hz has to agree with the reference position
    // of the frequency section below; 410 there rejects the manifest.
    return R"({"name":"Mid","sweep":10,"reference":)" + reference + R"(,"sections":[{"type":"bell",)" + band
           + R"(,"range_db":[-12,12],"hz_by":"Freq"}]})";
}
// Reference "b" stands at 400 Hz, the same as the follower's default band. On its own this section
// rejects the manifest, so use it together with exactly one follower.
const std::string frequency = R"({"name":"Freq","reference":"b","positions":[{"value":"a","hz":250},{"value":"b","hz":400}]})";
} // namespace

TEST (ToneSections, KeptSectionsReadEveryField)
{
    bool isRig = false;
    // The follower comes before the section it names, so this also covers a link that points
    // forward in the array.
    auto m = readTone (bandPositions + "," + follower() + "," + frequency, isRig);
    ASSERT_TRUE (isRig);
    ASSERT_EQ (sections (m).size(), 2u);   // the followed frequency section only serves its band

    auto& bass = sections (m)[0];
    EXPECT_EQ (bass.name, "Bass");
    EXPECT_EQ (bass.defaultValue, "2");
    ASSERT_EQ (bass.positions.size(), 2u);
    EXPECT_EQ (bass.positions[0].bands[0].gainDb, -2.0);
    // The bell in position "1" gives no pivot, so this is the default value.
    EXPECT_EQ (bass.positions[0].bands[0].pivot, 0.5);
    EXPECT_EQ (bass.positions[1].bands[0].pivot, 1.0);   // a position tilt's pivot is limited to 0..1

    auto& mid = sections (m)[1];
    ASSERT_EQ (mid.bands.size(), 1u);
    // The link keeps the name even though "Freq" itself is not listed among the kept sections.
    EXPECT_EQ (mid.bands[0].hzBy, "Freq");
    EXPECT_EQ (mid.bands[0].rangeDb[0], -12.0);
    EXPECT_EQ (mid.bands[0].rangeDb[1], 12.0);
}

TEST (ToneSections, SectionsThatAreDroppedLeaveTheRest)
{
    // kept counts the sections surviving from tone alone; the valid section appended in the loop
    // is not included.
    struct Case { const char* what; std::string tone; size_t kept; };
    // A section can lose a position and still stay: in the matching-grid case "c" has one value
    // for two grid points, but "a" and "b" fit and two positions are enough. A lone position is
    // not. The padded reference " 3 " is accepted as 3, while "3a" is refused.
    const Case cases[] = {
        { "curve positions without grid points", R"({"name":"C","reference":"a","positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", 0 },
        { "curve positions matching grid", R"({"name":"C","reference":"a","grid":{"points":2},"positions":[{"value":"a","db":[1,2]},{"value":"b","db":[2,3]},{"value":"c","db":[1]}]})", 1 },
        { "reference names no position", R"({"name":"C","reference":"z","grid":{"points":1},"positions":[{"value":"a","db":[1]},{"value":"b","db":[2]}]})", 0 },
        { "one position only", R"({"name":"C","reference":"a","grid":{"points":1},"positions":[{"value":"a","db":[1]}]})", 0 },
        { "no name", R"({"reference":"1","positions":[{"value":"1","sections":[]},{"value":"2","sections":[]}]})", 0 },
        { "band type in other case", R"({"name":"M","sweep":10,"reference":"3","sections":[{"type":"Bell","hz":400,"q":1,"range_db":[-1,1]}]})", 0 },
        { "band reference padded", R"({"name":"M","sweep":10,"reference":" 3 ","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-1,1]}]})", 1 },
        { "band reference beyond sweep", R"({"name":"M","sweep":10,"reference":"11","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-1,1]}]})", 0 },
        { "band reference not digits", R"({"name":"M","sweep":10,"reference":"3a","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-1,1]}]})", 0 },
        { "band reference of seven digits", R"({"name":"M","sweep":10,"reference":"1234567","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-1,1]}]})", 0 },
        { "band without sweep", R"({"name":"M","reference":"0","sections":[{"type":"bell","hz":400,"q":1,"range_db":[-1,1]}]})", 0 },
        { "band range not a pair", R"({"name":"M","sweep":10,"reference":"3","sections":[{"type":"bell","hz":400,"q":1,"range_db":[1]}]})", 0 },
        { "position band without gain", R"({"name":"B","reference":"1","positions":[{"value":"1","sections":[{"type":"bell","hz":1,"q":1}]},{"value":"2","sections":[]}]})", 0 },
    };
    for (auto& c : cases)
    {
        bool isRig = false;
        auto m = readTone (c.tone + "," + bandPositions, isRig);
        EXPECT_TRUE (isRig) << c.what;
        // The extra one is "Bass", placed after the section under test, so a dropped section must
        // not stop the reading of later ones.
        EXPECT_EQ (sections (m).size(), c.kept + 1) << c.what;
    }
}

TEST (ToneSections, StructuralFaultsRejectTheManifest)
{
    struct Case { const char* what; std::string tone; };
    // Unlike the dropped sections above, these texts contradict themselves or break a link between
    // sections, and one such section costs the whole manifest.
    const Case cases[] = {
        { "positions and sections", R"({"name":"X","positions":[],"sections":[]})" },
        { "position with db and hz", R"({"name":"X","positions":[{"value":"a","db":[1],"hz":100}]})" },
        { "position band with range", R"({"name":"X","positions":[{"value":"a","sections":[{"type":"bell","range_db":[1,2]}]}]})" },
        { "mixed styles", R"({"name":"X","positions":[{"value":"a","db":[1]},{"value":"b","sections":[]}]})" },
        { "duplicate frequency values", R"({"name":"Freq","positions":[{"value":"a","hz":1},{"value":"a","hz":2}]})" },
        { "norm without sweep", R"({"name":"X","grid":{"points":1},"positions":[{"value":"a","db":[1],"norm":0.5}]})" },
        { "sweep without norm", R"({"name":"X","sweep":4,"grid":{"points":1},"positions":[{"value":"a","db":[1]}]})" },
        { "band positions with sweep", R"({"name":"X","sweep":4,"positions":[{"value":"a","norm":0,"sections":[]}]})" },
        { "hz_by empty", R"({"name":"M","sweep":10,"reference":"3","sections":[{"type":"bell","hz":1,"q":1,"range_db":[0,1],"hz_by":""}]})" },
        { "hz_by with hz_at", R"({"name":"M","sweep":10,"reference":"3","sections":[{"type":"bell","hz":1,"q":1,"range_db":[0,1],"hz_by":"Freq","hz_at":[1,2]}]}, )" + frequency },
        { "frequency section followed twice", follower() + "," + follower() + "," + frequency },
        { "frequency section followed by none", frequency },
        { "hz_by naming no section", follower() },
        { "hz_by naming a section without frequency", follower() + R"(,{"name":"Freq","grid":{"points":1},"reference":"a","positions":[{"value":"a","db":[1]},{"value":"b","db":[1]}]})" },
        { "q_at following a section with q", R"({"name":"M","sweep":10,"reference":"3","sections":[{"type":"bell","hz":400,"q":1,"range_db":[0,1],"hz_by":"Freq","q_at":[1,2]}]},)"
                                              R"({"name":"Freq","reference":"a","positions":[{"value":"a","hz":400,"q":1},{"value":"b","hz":500,"q":2}]})" },
        { "band hz differs from the reference position", follower (R"("hz":410,"q":1)") + "," + frequency },
    };
    for (auto& c : cases)
    {
        // Starts true so that only a reader that clears the flag passes.
        bool isRig = true;
        auto m = readTone (c.tone, isRig);
        EXPECT_FALSE (isRig) << c.what;
        // A rejected manifest must equal a default one, with nothing left over from what was read
        // before the fault was found.
        EXPECT_EQ (m, RigManifest {}) << c.what;
    }
}

TEST (ToneSections, FailedFrequencySourceClearsTheFollowerLink)
{
    // Norms must rise strictly in a swept frequency section; 0.2 twice, or 1.5, fails the
    // section, and its follower band then stands on its own frequency.
    for (const char* norms : { R"("norm":0.2},{"value":"b","hz":400,"norm":0.2)", R"("norm":0.2},{"value":"b","hz":400,"norm":1.5)" })
    {
        bool isRig = false;
        // Each norms text closes position "a" and opens "b", so the result holds two positions
        // with norms 0.2 and 0.2, or 0.2 and 1.5. The named section exists but fails, which is
        // milder than naming none: that rejects the manifest.
        auto m = readTone (follower() + R"(,{"name":"Freq","sweep":10,"reference":"b","positions":[{"value":"a","hz":250,)" + std::string (norms) + "}]}", isRig);
        ASSERT_TRUE (isRig) << norms;
        ASSERT_EQ (sections (m).size(), 1u) << norms;
        EXPECT_EQ (sections (m)[0].name, "Mid");
        EXPECT_TRUE (sections (m)[0].bands[0].hzBy.empty());
    }
}

TEST (ToneSections, SteppedDefaultThatNamesNoPositionIsCleared)
{
    bool isRig = false;
    auto text = bandPositions;
    // 13 is the length of "default":"2" with its quotes. If the wording in bandPositions changes,
    // find returns npos and replace throws.
    text.replace (text.find (R"("default":"2")"), 13, R"("default":"9")");
    auto m = readTone (text, isRig);
    ASSERT_EQ (sections (m).size(), 1u);
    EXPECT_EQ (sections (m)[0].defaultValue, "");
}

TEST (ToneSections, BlendsReadDefaultsAndDropIncompletePositions)
{
    bool isRig = false;
    // The swept position omits dry_db and reads -120 dB, while its neighbour with an empty value
    // is dropped. The stepped blend's only position omits dry_db as well, and there the blend
    // goes. The blend with an empty name goes too.
    auto m = readTone ("", isRig, R"({"name":"Swept","sweep":4,"positions":[{"value":"a","norm":0,"wet_db":-3},{"value":"","norm":1}]},
                                    {"name":"Stepped","positions":[{"value":"a","wet_db":-3}]},
                                    {"name":"Full","law":"equal_power","polarity":-1,"gains_measured":true,"dry":[1,"x",2],
                                     "positions":[{"value":"a","dry_db":-6,"wet_db":0}]},
                                    {"name":"","positions":[{"value":"a","dry_db":0,"wet_db":0}]})");
    ASSERT_TRUE (isRig);
    auto& blends = m.chain[0].blends;
    ASSERT_EQ (blends.size(), 2u);
    EXPECT_EQ (blends[0].name, "Swept");
    // Law and polarity are absent from "Swept", so these two are defaults.
    EXPECT_EQ (blends[0].law, "linear");
    EXPECT_EQ (blends[0].polarity, 1);
    ASSERT_EQ (blends[0].positions.size(), 1u);
    EXPECT_EQ (blends[0].positions[0].dryDb, -120.0);
    EXPECT_EQ (blends[0].positions[0].wetDb, -3.0);
    EXPECT_EQ (blends[1].name, "Full");
    EXPECT_EQ (blends[1].law, "equal_power");
    EXPECT_EQ (blends[1].polarity, -1);
    EXPECT_TRUE (blends[1].gainsMeasured);
    // The text entry "x" is skipped and the numbers close up, so 2 moves from third place to
    // second.
    EXPECT_EQ (blends[1].dryCurveDb, (std::vector<double> { 1, 2 }));

    bool rejected = true;
    readTone ("", rejected, R"({"name":"B","positions":[{"value":"a","norm":0.5,"dry_db":0,"wet_db":0}]})");
    EXPECT_FALSE (rejected);   // a norm against the sweep rejects blends too
}
