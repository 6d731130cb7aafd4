// The guitar catalogue: seven boxes without horn or front port, the microphones, speakers and
// backs a guitar choice may name, and the cabinet panel's texts. The geometry repeats each
// box's cap section of the guitar cabinet table.
#include "synth/Catalog.h"
#include "synth/CatalogBuild.h"

namespace cabir
{
namespace
{
// The macro has to expand to a string literal, since it is joined to the lines below at compile
// time. The 6 dB named for 2 to 12 kHz is the same figure as combTopRedDb in buildGuitar, so
// change the two together.
const char* const guitarHelp =
    QUEN_CAB_HELP_HEAD
    "\n"
    "On a guitar cab a comb does two different things. Below about 2 kHz it hurts: palm mutes and chugs go thin and loose.\n"
    "Higher up it is a classic tone tool. Engineers nudge the second mic so the pair notches out fizz or adds a phase colour\n"
    "that EQ can't quite copy.\n"
    "\n"
    "Veldra Guitar Cab Builder follows that split. Below 2 kHz the pair may cancel by at most 3 dB. From 2 to 12 kHz it may\n"
    "cancel by up to 6 dB before the response line turns red. FIND BEST POSITION judges by the same rule, and ALIGN, on by\n"
    "default, lines the two mics up in time. Some metal, modern metal and hard rock presets keep a light comb in the top on\n"
    "purpose.\n";

Catalog buildGuitar()
{
    using namespace catalog_build;
    Catalog c;
    // The ids given here are repeated as plain strings in the group and back lists below. A
    // renamed or added box must be changed there too, as nothing in this function checks that they
    // agree.
    c.boxes = {
        makeBox ("4x12-closed", 0, 0.76f, 0.76f, rows ({ pm (0.185f, 0.185f), pm (0.185f, -0.185f) }), 0.125f, none, none, "sm57", false, "mid"),
        makeBox ("2x12-vertical", 0, 0.545f, 0.7f, rows ({ one (0, 0.165f), one (0, -0.165f) }), 0.125f, none, none, "sm57", false, "dark"),
        makeBox ("2x12-open", 0, 0.7f, 0.5f, pm (0.17f, 0), 0.125f, none, none, "sm57", false, "bright"),
        makeBox ("1x12-open", 0, 0.6f, 0.48f, one (0, -0.02f), 0.125f, none, none, "sm57", false, "dark"),
        makeBox ("4x10-open", 0, 0.62f, 0.62f, rows ({ pm (0.145f, 0.145f), pm (0.145f, -0.145f) }), 0.105f, none, none, "sm57", false, "snap"),
        makeBox ("2x10-open", 0, 0.6f, 0.46f, pm (0.14f, 0), 0.105f, none, none, "sm57", false, "snap"),
        makeBox ("1x10-open", 0, 0.46f, 0.4f, one (0, 0), 0.105f, none, none, "sm57", false, "snap"),
    };
    // Each of the seven boxes stands in exactly one group.
    c.boxGroups = { { "4x12-closed" }, { "2x12-vertical", "1x10-open" }, { "2x12-open", "2x10-open" }, { "4x10-open", "1x12-open" } };
    // Ids and labels are paired by position, here and for the speakers below: the sixth id,
    // "ribbon", shows as "RIBB". Insert or reorder in both lists at once.
    c.micIds = { "sm57", "e906", "md421", "re20", "u87", "ribbon" };
    c.micLabels = { "SM57", "E906", "MD421", "RE20", "U87", "RIBB" };
    // The closed, open and half lists split the seven boxes without overlap: one, five and one.
    c.closedBoxes = { "4x12-closed" };
    c.openBoxes = { "2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open" };
    c.speakerIds = { "mid", "bright", "dark", "scoop", "flat", "snap" };
    c.speakerLabels = { "MID", "BRIGHT", "DARK", "SCOOP", "FLAT", "SNAP" };
    c.halfBoxes = { "2x12-vertical" };
    // Not in ascending order, so a position is not the value: position 1 holds 3.
    c.backChoices = { 0, 3, 2, 1 };
    c.hasCone = true;
    c.coneId = "paper";
    c.pitRedDb = 7.0f;
    c.combTopRedDb = 6.0f;
    c.panelLabel = "GUITAR CAB";
    c.helpText = guitarHelp;
    c.guitar = true;
    return c;
}
} // namespace

const Catalog& guitarCatalog()
{
    // Built on the first call while concurrent callers wait. The reference stays valid until
    // static objects are destroyed.
    static const Catalog catalog = buildGuitar();
    return catalog;
}
} // namespace cabir
