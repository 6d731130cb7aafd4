/*
 * Turns the cabinet texts built into the program into numbered lists of factory cabinets. An id
 * plus ".toml" names a resource; its text goes through the validating reader for the State and,
 * separately, through a plain text search for the title. Kind 2 selects the guitar set and any
 * other kind the bass set. The lists are built on the first call of factoryCabinets and shared
 * from then on.
 */
#include "synth/FactoryCabinets.h"

#include "synth/BinaryData.h"
#include "synth/Catalog.h"
#include "synth/GuitarCabData.h"

namespace cabir
{
namespace
{
// The order here is the order of the finished list, and each id must be the name of a resource
// file without its ".toml".
constexpr std::array<const char*, 12> bassIds { "rock-03-8x10-stack", "rock-09-6x10-wall", "rock-08-4x10-crunch",
                                                "modern-02-4x10-sheen", "metal-14-2x12-torque", "punk-07-2x10-gutter",
                                                "rock-14-1x15-thump", "modern-18-1x15-extended", "punk-17-1x12-squat",
                                                "rock-17-1x12-club", "punk-19-4x6-box", "modern-13-4x6-neo" };
constexpr std::array<const char*, 12> guitarIds {
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars", "top12-04-4x12-moonbow",
    "top12-05-4x12-neptunes-arcs", "top12-06-2x12-red-spot", "top12-07-1x12-tiktaalik", "top12-08-1x10-beagle-2",
    "top12-09-4x12-titan-lakes", "top12-10-4x12-kuiper-belt", "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring"
};

// A resource group's file by its original name (exact comparison); empty when absent.
std::string lookUp (const std::string& fileName, int count, const char* const* originals, const char* const* symbols,
                    const char* (*get) (const char*, int&))
{
    // The two arrays run in parallel: the position of the file name in originals gives the symbol
    // to pass to get.
    for (int i = 0; i < count; ++i)
        if (fileName == originals[i])
        {
            int size = 0;
            const char* data = get (symbols[i], size);
            return data != nullptr ? std::string (data, static_cast<std::size_t> (size)) : std::string();
        }
    return {};
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    // A non-blank character is known to exist by now, so the last one is found too and the length
    // is at least 1.
    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

// The text between `name = "` and the next quote; empty without that sequence.
std::string nameLine (const std::string& text)
{
    static const std::string opening = "name = \"";
    const auto at = text.find (opening);
    if (at == std::string::npos)
        return {};
    const auto from = at + opening.size();
    const auto close = text.find ('"', from);
    // Without a closing quote the rest of the text is taken.
    return text.substr (from, close == std::string::npos ? std::string::npos : close - from);
}

std::string titleOf (const std::string& name)
{
    // The middle dot is tried before the colon, so "A · B: C" gives "B: C". A separator with only
    // blanks after it is passed over, and without a usable one the whole name is the title.
    for (const std::string separator : { "\xC2\xB7 ", ": " })
        if (const auto at = name.find (separator); at != std::string::npos)
            if (auto title = trimmed (name.substr (at + separator.size())); ! title.empty())
                return title;
    return name;
}
} // namespace

const std::array<const char*, 12>& factoryCabinetIds (int kind) { return kind == 2 ? guitarIds : bassIds; }

std::string builtInCabinetFile (int kind, const std::string& fileName)
{
    if (kind == 2)
        return lookUp (fileName, GuitarCabData::namedResourceListSize, GuitarCabData::originalFilenames,
                       GuitarCabData::namedResourceList, GuitarCabData::getNamedResource);
    return lookUp (fileName, BinaryData::namedResourceListSize, BinaryData::originalFilenames,
                   BinaryData::namedResourceList, BinaryData::getNamedResource);
}

std::vector<FactoryCabinet> listFactoryCabinets (int kind)
{
    std::vector<FactoryCabinet> list;
    for (const char* id : factoryCabinetIds (kind))
    {
        const auto text = builtInCabinetFile (kind, std::string (id) + ".toml");
        auto read = readState (text);
        // An id without a resource gives an empty text, which the reader refuses, so that cabinet
        // is skipped and the others are still listed.
        if (! read.ok)
            continue;
        // The number counts accepted cabinets, not ids: if the third id is refused, the fourth is
        // listed as "3: " and the numbering has no gap.
        list.push_back ({ std::to_string (list.size() + 1) + ": " + titleOf (nameLine (text)), std::move (read.state), {}, {} });
    }
    return list;
}

const std::vector<FactoryCabinet>& factoryCabinets (const int& kind)
{
    struct Lists
    {
        std::vector<FactoryCabinet> bass = listFactoryCabinets (1);
        std::vector<FactoryCabinet> guitar = listFactoryCabinets (2);
    };
    static const Lists lists;   // both built once; a concurrent first caller waits
    // The returned reference points into the static lists, so callers may keep it while the
    // program runs.
    return kind == 2 ? lists.guitar : lists.bass;
}
} // namespace cabir
