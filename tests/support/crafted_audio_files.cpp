// Writes the audio road's test files for the shell tests and the by-hand host checks, from the
// same builders the C++ tests use (CraftedAudio.h):
//   crafted_audio_files DIR                      the crafted headers as DIR/crafted/<name>.wav|.aiff
//                                                and the legal files as DIR/legal/<n>.wav|.aiff
//   crafted_audio_files DIR --mutated N [--seed S] [--from K]
//                                                N inputs of the fuzz loops, DIR/m<i>.wav, from
//                                                run K on (each seed as it is, then mutations)
// Prints the paths it wrote, one a line.
#include "CraftedAudio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

namespace
{
using namespace quen::test::audio;
namespace fs = std::filesystem;

const char* extensionOf (const Bytes& b) { return b.size() >= 4 && std::memcmp (b.data(), "FORM", 4) == 0 ? ".aiff" : ".wav"; }

std::string slug (const char* name)
{
    std::string s;
    for (const char* c = name; *c != 0; ++c)
        s += std::isalnum (static_cast<unsigned char> (*c)) ? static_cast<char> (std::tolower (static_cast<unsigned char> (*c))) : '-';
    return s;
}

bool write (const fs::path& path, const Bytes& b)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (b.data()), static_cast<std::streamsize> (b.size()));
    if (! out)
        return false;
    std::cout << path.string() << "\n";
    return true;
}

std::uint64_t number (const char* text)
{
    char* end = nullptr;
    const auto v = std::strtoull (text, &end, 10);
    if (end == text || *end != 0)
    {
        std::fprintf (stderr, "crafted_audio_files: '%s' is not a number\n", text);
        std::exit (1);
    }
    return v;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: crafted_audio_files DIR [--mutated N [--seed S] [--from K]]\n");
        return 1;
    }
    const fs::path dir (argv[1]);
    std::uint64_t mutated = 0, seed = 1, from = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return std::fprintf (stderr, "crafted_audio_files: %s needs a value\n", arg.c_str()), 1;
        if (arg == "--mutated")
            mutated = number (argv[++i]);
        else if (arg == "--seed")
            seed = number (argv[++i]);
        else if (arg == "--from")
            from = number (argv[++i]);
        else
            return std::fprintf (stderr, "crafted_audio_files: unknown option %s\n", arg.c_str()), 1;
    }
    std::error_code ec;
    if (mutated > 0)
    {
        fs::create_directories (dir, ec);
        const auto seeds = fuzzSeeds();
        std::mt19937 rng (static_cast<std::mt19937::result_type> (seed));
        Bytes bytes;
        for (std::uint64_t run = 0; run < from + mutated; ++run)
        {
            nextFuzzInput (bytes, run, seeds, rng);
            if (run < from)
                continue;
            auto name = std::to_string (run - from);
            name.insert (0, 1, 'm');
            if (! write (dir / (name + ".wav"), bytes))
                return 1;
        }
        return 0;
    }
    fs::create_directories (dir / "crafted", ec);
    fs::create_directories (dir / "legal", ec);
    for (const auto& c : craftedAudio())
        if (! write (dir / "crafted" / (slug (c.name) + extensionOf (c.bytes)), c.bytes))
            return 1;
    int n = 0;
    for (const auto& b : legalAudio())
        if (! write (dir / "legal" / (std::to_string (n++) + extensionOf (b)), b))
            return 1;
    return 0;
}
