// The bass catalogue: 28 boxes in five families, the microphones a bass choice may name, and
// the cabinet panel's texts. The geometry repeats each box's cap section of the bass cabinet
// table; `quenmar cab tablecheck` holds the two to each other.
#include "synth/Catalog.h"
#include "synth/CatalogBuild.h"

namespace cabir
{
namespace
{
// QUEN_CAB_HELP_HEAD has to expand to a string literal, because only adjacent literals join into
// the one text this pointer refers to. The 3 dB named in the text is typed by hand and agrees with
// pitRedDb and combTopRedDb in buildBass, so a change to those limits has to be made here too.
const char* const bassHelp =
    QUEN_CAB_HELP_HEAD
    "\n"
    "On a bass cab the notches land in the low mids and mids, from a few hundred Hz to a couple of kHz. That is where a\n"
    "bass is actually heard in a mix: its growl and the definition of each note. So the tone turns hollow, and some notes\n"
    "speak less than others.\n"
    "\n"
    "That is why Veldra Bass Cab Builder treats a comb as a fault. The response line turns red wherever the two mics cancel\n"
    "by 3 dB or more. FIND BEST POSITION moves mic B to where the pair cancels least. Every factory preset keeps its pair\n"
    "within about 3 dB across the whole range. ALIGN, on by default, lines the two mics up in time, which moves the first\n"
    "notches up above about 3 kHz.\n";

// Fills the catalogue field by field and returns it by value; bassCatalog keeps the result. The
// using directive stays inside the function, so short helper names such as one, at and pm do not
// spread to the rest of the file.
Catalog buildBass()
{
    using namespace catalog_build;
    Catalog c;
    // The second argument runs from 0 to 4 in blocks and is the box's family: 7 + 6 + 4 + 5 + 6 =
    // 28 boxes. The ids are repeated as plain strings in boxGroups and closedBoxes below, where
    // the compiler cannot catch a wrong one, so a renamed box has to be renamed there as well. The
    // microphone named near the end of a row is likewise one of the micIds.
    c.boxes = {
        makeBox ("1x15-classic", 0, 0.61f, 0.56f, one (0, 0.02f), 0.165f, at (0.22f, 0.2f), at (0, -0.22f), "re20", false, ""),
        makeBox ("2x10-classic-tall", 0, 0.33f, 0.61f, rows ({ one (0, 0.14f), one (0, -0.14f) }), 0.105f, none, none, "md421", true, ""),
        makeBox ("2x10-classic", 0, 0.61f, 0.46f, rows ({ one (-0.14f, 0), one (0.14f, 0) }), 0.105f, at (0, 0.16f), none, "md421", true, ""),
        makeBox ("4x10-classic", 0, 0.61f, 0.66f, rows ({ pm (0.145f, 0.145f), pm (0.145f, -0.145f) }), 0.105f, at (0, 0), none, "md421", true, ""),
        makeBox ("4x10-classic-tall", 0, 0.61f, 0.76f, rows ({ pm (0.145f, 0.19f), pm (0.145f, -0.1f) }), 0.105f, at (0, 0.045f), at (0, -0.31f), "md421", true, ""),
        makeBox ("6x10-classic", 0, 0.61f, 1.02f, rows ({ pm (0.145f, 0.32f), pm (0.145f, 0.03f), pm (0.145f, -0.26f) }), 0.105f, at (0, 0.175f), at (0, -0.45f), "md421", true, ""),
        makeBox ("8x10-classic", 0, 0.66f, 1.22f, rows ({ pm (0.15f, 0.42f), pm (0.15f, 0.14f), pm (0.15f, -0.14f), pm (0.15f, -0.42f) }), 0.105f, at (0, 0.565f), none, "re20", false, ""),
        makeBox ("1x12-round", 1, 0.52f, 0.4f, one (-0.09f, 0), 0.13f, at (0.17f, 0.08f), at (0.17f, -0.12f), "md421", true, ""),
        makeBox ("1x15-round", 1, 0.56f, 0.58f, one (0, -0.04f), 0.165f, at (0.18f, 0.19f), at (0, -0.25f), "d112", true, ""),
        makeBox ("2x10-round", 1, 0.56f, 0.42f, pm (0.135f, -0.02f), 0.105f, at (0, 0.13f), at (0, -0.17f), "md421", true, ""),
        makeBox ("2x12-round", 1, 0.63f, 0.48f, pm (0.155f, -0.02f), 0.13f, at (0, 0.16f), at (0, -0.19f), "md421", true, ""),
        makeBox ("4x10-round", 1, 0.58f, 0.66f, rows ({ pm (0.14f, 0.145f), pm (0.14f, -0.145f) }), 0.105f, at (0, 0), at (0, -0.3f), "md421", true, ""),
        makeBox ("8x8-round", 1, 0.56f, 0.98f, rows ({ pm (0.13f, 0.33f), pm (0.13f, 0.11f), pm (0.13f, -0.11f), pm (0.13f, -0.33f) }), 0.085f, at (0, 0), at (0, -0.45f), "md421", true, ""),
        makeBox ("1x15-plain", 2, 0.6f, 0.66f, one (0, 0.03f), 0.165f, none, none, "d112", true, ""),
        makeBox ("2x10-plain", 2, 0.6f, 0.4f, pm (0.14f, 0), 0.105f, none, none, "md421", true, ""),
        makeBox ("4x10-plain", 2, 0.64f, 0.64f, rows ({ pm (0.15f, 0.15f), pm (0.15f, -0.15f) }), 0.105f, none, none, "md421", true, ""),
        makeBox ("8x10-plain", 2, 0.64f, 1.24f, rows ({ pm (0.15f, 0.43f), pm (0.15f, 0.145f), pm (0.15f, -0.145f), pm (0.15f, -0.43f) }), 0.105f, none, none, "re20", true, ""),
        makeBox ("4x10-neo", 3, 0.59f, 0.6f, rows ({ pm (0.14f, 0.16f), pm (0.14f, -0.1f) }), 0.105f, at (0, 0.03f), at (0, -0.265f), "md421", true, ""),
        makeBox ("2x10-neo", 3, 0.59f, 0.475f, pm (0.14f, -0.03f), 0.105f, at (0, 0.16f), at (0, -0.2f), "md421", true, ""),
        makeBox ("1x15-neo", 3, 0.59f, 0.65f, one (0, -0.04f), 0.165f, at (0, 0.23f), none, "d112", true, ""),
        makeBox ("4x6-neo", 3, 0.4f, 0.4f, rows ({ pm (0.09f, 0.07f), pm (0.09f, -0.11f) }), 0.06f, at (0, 0.165f), none, "md421", true, ""),
        makeBox ("2x12-neo", 3, 0.72f, 0.39f, pm (0.17f, -0.01f), 0.13f, at (0, 0.14f), none, "md421", true, ""),
        makeBox ("1x12-light", 4, 0.49f, 0.39f, one (-0.06f, -0.01f), 0.13f, at (0.17f, 0.1f), at (0.17f, -0.13f), "md421", true, ""),
        makeBox ("1x15-light", 4, 0.49f, 0.49f, one (0, -0.03f), 0.165f, at (0.17f, 0.19f), at (-0.17f, -0.21f), "d112", true, ""),
        makeBox ("2x10-light", 4, 0.49f, 0.53f, rows ({ one (-0.11f, 0.12f), one (0.11f, -0.11f) }), 0.105f, at (0.13f, 0.17f), at (-0.13f, -0.2f), "md421", true, ""),
        makeBox ("2x12-light", 4, 0.5f, 0.72f, rows ({ one (0, 0.13f), one (0, -0.19f) }), 0.13f, at (0, 0.31f), at (0.17f, -0.3f), "md421", true, ""),
        makeBox ("4x10-light", 4, 0.56f, 0.58f, rows ({ pm (0.13f, 0.15f), pm (0.13f, -0.11f) }), 0.105f, at (0, 0.02f), at (0, -0.26f), "md421", true, ""),
        makeBox ("2x15-light", 4, 0.49f, 0.87f, rows ({ one (0, 0.2f), one (0, -0.16f) }), 0.165f, at (0, 0.4f), at (0, -0.38f), "d112", true, ""),
    };
    // Six groups name ten of the boxes, each of them once; the other 18 stand in no group.
    c.boxGroups = { { "1x15-classic", "1x12-round" }, { "8x10-classic" }, { "4x10-classic", "2x10-round" },
                    { "6x10-classic", "2x12-round" }, { "2x15-light", "4x6-neo" }, { "8x8-round" } };
    c.micIds = { "md421", "sm57", "re20", "d112", "u87", "u47", "ribbon" };
    // Ids and labels pair up by position, seven of each, so a microphone is added or moved at the
    // same place in both lists. The last pair is ribbon and RIBB.
    c.micLabels = { "MD421", "SM57", "RE20", "D112", "U87", "U47", "RIBB" };
    // The four boxes of family 2 and three of family 0. The list is kept by hand, so a new box is
    // absent from it until its id is added.
    c.closedBoxes = { "2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain", "2x10-plain", "4x10-plain", "8x10-plain" };
    c.hasCone = false;
    // This limit and the next are in dB and equal the figure in the help text.
    c.pitRedDb = 3.0f;
    c.combTopRedDb = 3.0f;
    c.panelLabel = "BASS CAB";
    c.helpText = bassHelp;
    c.guitar = false;
    return c;
}
} // namespace

// Hands out a reference to one object, the same on each call. It is built at the first call and
// not at program start, so it does not depend on the order in which other files' globals are set
// up. If building throws, the object stays unbuilt and the next call tries again.
const Catalog& bassCatalog()
{
    static const Catalog catalog = buildBass();   // built once; a concurrent first caller waits
    return catalog;
}
} // namespace cabir
