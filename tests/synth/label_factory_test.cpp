// Cabinet labels in words and the two factory cabinet lists read from the built-in files.
#include "synth/CabinetLabel.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <gtest/gtest.h>


namespace
{
// Builds read results by hand to check the label text, then loads both factory lists and checks
// their names, order and a few stored values. In the helper a null microphone name means switched
// off, and a non-null one switches that microphone on and becomes its model. The result is marked
// ok at the start, because a label is expected only from a read that succeeded.
cabir::ReadResult choice (const char* box, int back, const char* a, const char* b)
{
    cabir::ReadResult r;
    r.ok = true;
    r.state.box = box;
    r.state.back = back;
    r.state.micA.on = a != nullptr;
    r.state.micA.model = a != nullptr ? a : "";
    r.state.micB.on = b != nullptr;
    r.state.micB.model = b != nullptr ? b : "";
    return r;
}
} // namespace

TEST (CabinetLabel, DescribesSizeBackOptionsAndMicrophones)
{
    auto walled = choice ("4x10-plain", -1, "", nullptr);
    walled.state.wall = true;
    walled.state.cone = "paper";
    // Back, wall and cone are all set here, yet the expected label is the bare id 4x12-closed with
    // no OPEN, WALL or PAPER.
    auto guitar = choice ("4x12-closed", 2, "sm57", "e906");
    guitar.state.wall = true;
    guitar.state.cone = "paper";
    auto half = choice ("8x8-round", 3, "ribbon", nullptr);
    half.state.speaker = "mid";   // the bass catalogue lists no speakers: no word
    struct Case
    {
        cabir::ReadResult read;
        const char* label;
    };
    // The space after \xB7 also ends the hex escape: written as \xB7D112, the D and the digits
    // would be taken into it. The back number becomes a word for some boxes only: 0 gives CLOSED
    // for 2x10-round but nothing for 4x10-classic.
    const Case cases[] = {
        { choice ("4x10-classic", -1, "md421", nullptr), "4x10 \xC2\xB7 MD421" },
        { choice ("2x10-round", 0, "md421", nullptr), "2x10 CLOSED \xC2\xB7 MD421" },
        { choice ("6x10-classic", 1, "md421", "re20"), "6x10 \xC2\xB7 MD421+RE20" },
        { guitar, "4x12-closed \xC2\xB7 SM57+E906" },
        { choice ("4x12-closed", -1, "", nullptr), "4x12-closed \xC2\xB7 " },
        { choice ("4x10-classic", 0, "md421", nullptr), "4x10 \xC2\xB7 MD421" },
        { half, "8x8 HALF \xC2\xB7 RIBBON" },
        { walled, "4x10 WALL PAPER \xC2\xB7 MD421" },
        { choice ("1x15-plain", -1, nullptr, nullptr), "1x15 \xC2\xB7 " },
        { choice ("4x6-neo", -1, nullptr, "u47"), "4x6 \xC2\xB7 U47" },
        { choice ("2x15-light", 2, "", "sm57"), "2x15 OPEN \xC2\xB7 D112+SM57" },
        { choice ("1x12-light", 1, "re20", nullptr), "1x12 \xC2\xB7 RE20" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cabir::cabinetLabelUtf8 (c.read), c.label);
    // The same choice as in the first case, so the ok flag alone accounts for the different
    // result.
    auto refused = choice ("4x10-classic", -1, "md421", nullptr);
    refused.ok = false;
    EXPECT_EQ (cabir::cabinetLabelUtf8 (refused), "");
}

TEST (FactoryCabinets, BothListsHoldTwelveNumberedTitlesInIdOrder)
{
    const char* bass[] = { "8x10 STACK", "6x10 WALL", "4x10 CRUNCH", "4x10 SHEEN", "2x12 TORQUE", "2x10 GUTTER",
                           "1x15 THUMP", "1x15 EXTENDED", "1x12 SQUAT", "1x12 CLUB", "4x6 BOX", "4x6 NEO" };
    const char* guitar[] = { "4x12 SELFISH GENE", "4x12 ANCESTOR'S TALE", "4x12 GREEN MARS", "4x12 MOONBOW",
                             "4x12 NEPTUNE'S ARCS", "2x12 RED SPOT", "1x12 TIKTAALIK", "1x10 BEAGLE 2",
                             "4x12 TITAN LAKES", "4x12 KUIPER BELT", "4x12 QUANTUM LEAP", "4x12 SUPERSTRING" };
    const auto& b = cabir::factoryCabinets (1);
    const auto& g = cabir::factoryCabinets (2);
    // Fatal checks, because the loop below indexes both lists up to 11.
    ASSERT_EQ (b.size(), 12u);
    ASSERT_EQ (g.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ (b[i].name, std::to_string (i + 1) + ": " + bass[i]);
        EXPECT_EQ (g[i].name, std::to_string (i + 1) + ": " + guitar[i]);
        EXPECT_TRUE (b[i].spareA.empty() && b[i].spareB.empty());
    }
    EXPECT_EQ (b[0].state.box, "8x10-classic");
    EXPECT_EQ (b[0].state.hornDb, -6.0);
    EXPECT_EQ (g[4].state.blend, 0.25);
    // 0.05 has no exact binary form, so this holds only if the stored number is the very double
    // the literal gives.
    EXPECT_EQ (g[1].state.shift, 0.05);
    // These numbers must yield the first list itself, not an equal copy, hence the comparison of
    // addresses.
    for (int other : { 0, 3, -1 })
        EXPECT_EQ (&cabir::factoryCabinets (other), &b);
}
