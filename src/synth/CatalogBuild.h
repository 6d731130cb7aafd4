#pragma once
// Helpers for writing the catalogues' constant box data compactly.
#include <initializer_list>
#include <vector>

#include "synth/Catalog.h"

// The opening both catalogues' help texts share: the note lines on the format, then the first
// paragraph of the [comb] section.
#define QUEN_CAB_HELP_HEAD \
    "# One section per help spot of the cabinet panel: a line [key] opens it, the text below is drawn as it stands.\n" \
    "# A blank line starts a paragraph; the lines of a paragraph join with single spaces when drawn.\n" \
    "# Lines that begin with a number sign, like these, are notes and are never drawn.\n" \
    "\n" \
    "[comb]\n" \
    "When two mics hear one speaker from different distances, their signals arrive a fraction of a millisecond apart.\n" \
    "Where they meet out of phase they cancel, leaving a row of notches: a comb.\n"

namespace cabir::catalog_build
{
struct Spot
{
    bool present = false;
    Catalog::Point at;
};

inline Spot at (float x, float y) { return { true, { x, y } }; }
inline const Spot none {};

// One driver row: `pm (a, b)` stands for the two drivers -a/b and a/b, `one (x, y)` for one.
inline std::vector<Catalog::Point> pm (float a, float b) { return { { -a, b }, { a, b } }; }
inline std::vector<Catalog::Point> one (float x, float y) { return { { x, y } }; }

inline std::vector<Catalog::Point> rows (std::initializer_list<std::vector<Catalog::Point>> parts)
{
    std::vector<Catalog::Point> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

inline Catalog::Box makeBox (const char* id, int family, float width, float height, std::vector<Catalog::Point> drivers,
                             float radius, Spot horn, Spot port, const char* mic, bool hornOn, const char* speaker)
{
    Catalog::Box b;
    b.id = id;
    b.family = family;
    b.width = width;
    b.height = height;
    b.drivers = std::move (drivers);
    b.radius = radius;
    b.hasHorn = horn.present;
    b.horn = horn.at;
    b.hasPort = port.present;
    b.port = port.at;
    b.defaultMic = mic;
    b.hornOnByDefault = hornOn;
    b.defaultSpeaker = speaker;
    return b;
}
} // namespace cabir::catalog_build
