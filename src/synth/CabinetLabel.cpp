/*
 * Builds the caption of a cabinet from a read result: the box as driver count and size, then words
 * for its options, then the microphones that are on. The box's index in the bass catalogue decides
 * the form, since a box not found there is shown by its raw id, with no option words.
 */
#include "synth/CabinetLabel.h"

#include "synth/Catalog.h"

namespace cabir
{
namespace
{
std::string upper (std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
    return text;
}

void addWord (std::string& label, const std::string& word)
{
    label += ' ';
    label += word;
}

int speakerSize (float radius)
{
    // The limits are cone radii in metres, tested from the largest down and exclusive: 0.1 gives
    // 10, and 0.12 itself still gives 10, not 12.
    if (radius > 0.15f) return 15;
    if (radius > 0.12f) return 12;
    if (radius > 0.095f) return 10;
    if (radius > 0.07f) return 8;
    return 6;
}

int ownBack (const Catalog& c, const std::string& id)
{
    if (indexOf (c.closedBoxes, id) >= 0) return 0;
    if (indexOf (c.openBoxes, id) >= 0) return 2;
    if (indexOf (c.halfBoxes, id) >= 0) return 3;
    // A box in none of the three lists counts as ported.
    return 1;
}

const char* backName (int back)
{
    switch (back)
    {
        case 0: return "CLOSED";
        case 1: return "PORTED";
        case 2: return "OPEN";
        case 3: return "HALF";
        default: return "";
    }
}

int boxIndex (const Catalog& c, const std::string& id)
{
    for (std::size_t i = 0; i < c.boxes.size(); ++i)
        if (c.boxes[i].id == id)
            return static_cast<int> (i);
    return -1;
}
} // namespace

std::string micLabel (int index, const State::Mic& mic)
{
    if (! mic.model.empty())
        return upper (mic.model);
    // The index must be -1 or a valid position among the bass boxes; only its sign is tested here.
    if (index >= 0)
        return upper (bassCatalog().boxes[static_cast<std::size_t> (index)].defaultMic);
    return {};
}

std::string cabinetLabelUtf8 (const ReadResult& read)
{
    if (! read.ok)
        return {};
    const auto& c = bassCatalog();
    const auto& s = read.state;
    const int i = boxIndex (c, s.box);
    const int j = indexOf (c.speakerIds, s.speaker);
    std::string label;
    if (i < 0)
        label = s.box;
    else
    {
        const auto& box = c.boxes[static_cast<std::size_t> (i)];
        // Four drivers of radius 0.1 give "4x10".
        label = std::to_string (box.drivers.size());
        label += 'x';
        label += std::to_string (speakerSize (box.radius));
        // A back of -1 adds no word, and neither does an explicit back equal to the one the box
        // has anyway.
        if (s.back >= 0 && s.back != ownBack (c, box.id))
            addWord (label, backName (s.back));
        // A speaker id not in the list gives j = -1 and is passed over, as is the box's default
        // speaker.
        if (j >= 0 && j != indexOf (c.speakerIds, box.defaultSpeaker))
            addWord (label, c.speakerLabels[static_cast<std::size_t> (j)]);
        if (s.wall)
            addWord (label, "WALL");
        if (! s.cone.empty())
            addWord (label, upper (s.cone));
        if (const int k = indexOf (c.roomIds, s.room); k >= 0)
            addWord (label, c.roomLabels[static_cast<std::size_t> (k)]);
    }
    label += " \xC2\xB7 ";
    if (s.micA.on)
        label += micLabel (i, s.micA);
    if (s.micA.on && s.micB.on)
        label += "+";
    if (s.micB.on)
        label += micLabel (i, s.micB);
    return label;
}
} // namespace cabir
