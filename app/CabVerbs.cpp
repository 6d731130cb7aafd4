// quenmar cab read / default / factory / tablecheck: cabinet files through the validating
// reader, the canonical text of a box's default choice, the factory cabinet lists with their
// labels, and the check that the built-in tables agree with the catalogues and the index.
#include "CabVerbs.h"
#include "InputFile.h"
#include "OutputFile.h"

#include "synth/CabImpulse.h"
#include "synth/CabTables.h"
#include "synth/CabinetFile.h"
#include "synth/CabinetLabel.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"
#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlValue.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iostream>
#include <nlohmann/json.hpp>

namespace quen::cli::cab
{
namespace
{
using nlohmann::ordered_json;

std::string inQuotes (const std::string& s) { return "'" + s + "'"; }

// At most one byte past the reader's limit, so an oversized file is refused as the reader refuses it.
std::string readFileText (const std::string& path)
{
    // Checked (and remembered as an input) first: a folder, a device or a FIFO is never opened.
    checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "cabinet file");
    // Binary mode hands the parser the file's own bytes, so line ends reach it unchanged.
    std::ifstream in (path, std::ios::binary);
    std::string text (cabir::toml::maxTextBytes + 1, '\0');
    in.read (text.data(), std::streamsize (text.size()));
    // A file shorter than the buffer ends the read with eofbit and failbit set, which is the
    // normal case here; only badbit marks a real read error. gcount() then cuts the zero filler
    // off the end.
    if (in.bad())
        throw InputError (inQuotes (path) + ": cannot be read");
    text.resize (std::size_t (in.gcount()));
    return text;
}

// Words a refusal as the tail of a message; the caller puts the quoted path in front. The kind
// decides which part of the refusal is read: `parse` for a TOML error, `note` for a key that does
// not fit, `what` for an unknown name.
std::string refusalText (const cabir::Refusal& why)
{
    using cabir::Refusal;
    switch (why.kind)
    {
        case Refusal::Parse:
            return "line " + std::to_string (why.parse.line) + ", column " + std::to_string (why.parse.column)
                   + ": TOML error " + std::to_string (why.parse.code) + " (" + cabir::toml::errorText (why.parse.code) + ")";
        case Refusal::Note:
        {
            static const char* const what[] = { "is missing", "has the wrong kind", "is out of range", "is unknown" };
            // The code indexes the four phrases, so anything outside 0 to 3 is mapped to the last
            // one: a code of 7 reads "is unknown" instead of running off the array.
            const auto code = why.note.code >= 0 && why.note.code <= 3 ? why.note.code : 3;
            return "'" + why.note.path + "' " + what[code] + " (line " + std::to_string (why.note.position.line)
                   + ", column " + std::to_string (why.note.position.column) + ")";
        }
        case Refusal::EmptyBox: return "'box' is empty";
        case Refusal::UnknownBox: return "box " + inQuotes (why.what) + " is in neither cabinet catalogue";
        case Refusal::UnknownMic: return "microphone " + inQuotes (why.what) + " is not in its box's catalogue";
        case Refusal::None: break;
    }
    return "not a cabinet file";
}

ordered_json micJson (const cabir::State::Mic& m)
{
    return { { "on", m.on }, { "model", m.model }, { "x", m.x }, { "y", m.y }, { "distance", m.distance }, { "angle", m.angle } };
}

ordered_json stateJson (const cabir::State& s)
{
    // Made an array explicitly, so a state without bells prints [] and not null.
    ordered_json bells = ordered_json::array();
    for (const auto& b : s.eq.bells)
        bells.push_back ({ { "hz", b.hz }, { "db", b.db }, { "q", b.q } });
    // ordered_json keeps the keys in the order written here, so reordering these entries changes
    // the printed report.
    return { { "box", s.box },       { "back", s.back },     { "speaker", s.speaker }, { "wall", s.wall },
             { "cone", s.cone },     { "room", s.room },     { "horn", s.horn },       { "hornDb", s.hornDb },
             { "micA", micJson (s.micA) }, { "micB", micJson (s.micB) }, { "blend", s.blend }, { "align", s.align },
             { "invert", s.invert }, { "shift", s.shift },
             { "eq", { { "on", s.eq.on }, { "highPass", s.eq.highPass }, { "lowPass", s.eq.lowPass },
                       { "highPassSlope", s.eq.highPassSlope }, { "lowPassSlope", s.eq.lowPassSlope }, { "bells", bells } } } };
}
} // namespace

// The whole file is parsed before anything is printed, so a refused file leaves standard output
// empty. Without --json the state goes back out through writeState, which gives its TOML text and
// not a copy of the file's.
int read (Args& args)
{
    const bool json = args.flag ("--json");
    const std::string path = args.next ("FILE");
    args.finish();
    cabir::Refusal why;
    const auto result = cabir::readState (readFileText (path), &why);
    if (! result.ok)
        throw InputError (inQuotes (path) + ": " + refusalText (why));
    if (json)
        std::cout << stateJson (result.state).dump (2) << "\n";
    else
        std::cout << cabir::toml::writeState (result.state);
    return 0;
}

int byDefault (Args& args)
{
    cabir::State choice;
    // Only the box is set; every other field keeps the value a fresh State has, and that is the
    // default choice being printed. The catalogue lookup comes first, so an unknown name is
    // refused before any text appears.
    choice.box = args.next ("BOX");
    args.finish();
    if (cabir::catalogOf (choice) == nullptr)
        throw InputError ("box " + inQuotes (choice.box) + " is in neither cabinet catalogue");
    std::cout << cabir::toml::writeState (choice);
    return 0;
}

int factory (Args& args)
{
    const bool json = args.flag ("--json");
    // The flag has to be taken out before this test: `cab factory --json` then leaves no words and
    // means bass. An unknown option still counts as a word, and next() skips it and reports KIND
    // as missing.
    const std::string kindWord = args.empty() ? "bass" : args.next ("KIND");
    args.finish();
    if (kindWord != "bass" && kindWord != "guitar")
        throw UsageError ("cab factory takes bass or guitar, not " + inQuotes (kindWord));
    const int kind = kindWord == "guitar" ? 2 : 1;
    const auto& list = cabir::factoryCabinets (kind);
    const auto& ids = cabir::factoryCabinetIds (kind);
    if (json)
    {
        ordered_json out = ordered_json::array();
        // The two lists are matched by position: ids[i] belongs to list[i], so ids must hold at
        // least as many entries as the list.
        for (std::size_t i = 0; i < list.size(); ++i)
            out.push_back ({ { "id", ids[i] }, { "name", list[i].name },
                             { "label", cabir::cabinetLabelUtf8 ({ list[i].state, true }) },
                             { "text", cabir::toml::writeState (list[i].state) } });
        std::cout << out.dump (2) << "\n";
        return 0;
    }
    // The first pass finds the longest name, the second pads each name to it plus two spaces: with
    // a longest name of 12 bytes, one of 9 gets 5 spaces before its label.
    std::size_t width = 0;
    for (const auto& entry : list)
        width = std::max (width, entry.name.size());
    for (const auto& entry : list)
        std::cout << entry.name << std::string (width - entry.name.size() + 2, ' ')
                  << cabir::cabinetLabelUtf8 ({ entry.state, true }) << "\n";
    return 0;
}

int tableCheck (Args& args)
{
    args.finish();
    // An empty string means the tables agree. Otherwise the first disagreement found becomes the
    // error message, so several are uncovered one run at a time.
    if (const auto problem = cabir::synth::firstTableDisagreement(); ! problem.empty())
        throw InputError (problem);
    std::cout << "cabinets.txt: " << cabir::bassCatalog().boxes.size() << " cabinets, guitar-cabinets.txt: "
              << cabir::guitarCatalog().boxes.size() << " cabinets; every cap section agrees with its catalogue box "
              << "and the cabinet index\n";
    return 0;
}
// Reads a cabinet file, synthesises its impulse, writes the WAV, then measures the bytes just
// written for the report line. An error on the way throws before the report is printed.
int render (Args& args)
{
    const bool preview = args.flag ("--preview");
    // Taken before the positional words: next() skips only words starting with "--", so in
    // `--threads 2 FILE` it would otherwise take the 2 as FILE.
    const auto threadText = args.option ("--threads");
    const std::string path = args.next ("FILE");
    const std::string out = args.next ("OUT.wav");
    args.finish();
    const int threads = threadText ? Args::toInt (*threadText, "--threads") : 4;
    if (threads < 1 || threads > 4)
        throw UsageError ("--threads takes 1 to 4");
    cabir::Refusal why;
    const auto result = cabir::readState (readFileText (path), &why);
    if (! result.ok)
        throw InputError (inQuotes (path) + ": " + refusalText (why));

    cabir::synth::PairRenderer renderer;
    cabir::synth::RenderOptions options;
    options.threads = threads;
    // The clock runs over the synthesis alone; reading the cabinet file and writing the WAV are
    // not in the reported time.
    const auto started = std::chrono::steady_clock::now();
    const auto impulse = cabir::synth::synthesiseCab (renderer, result.state, preview, options);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    // readFileText has recorded the cabinet file as an input, so naming that same file as OUT.wav
    // is refused here and not overwritten.
    writeOutputFile (out, impulse.wav.data(), impulse.wav.size());

    // Counts on a 44-byte header followed by 3-byte samples in one channel: 72044 bytes give 24000
    // samples, reported as 500 ms. An image shorter than 44 bytes would wrap this unsigned
    // subtraction.
    const std::size_t count = (impulse.wav.size() - 44) / 3;
    std::int32_t peak = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto* b = impulse.wav.data() + 44 + 3 * i;
        // Joins three little-endian bytes and fills the top byte with ones when bit 23 is set, to
        // keep the sign: 00 00 80 becomes 0xff800000, which is -8388608. The work is done unsigned
        // so no shift touches a sign bit.
        const std::int32_t v = static_cast<std::int32_t> (static_cast<std::uint32_t> (b[0]) | static_cast<std::uint32_t> (b[1]) << 8
                                                          | static_cast<std::uint32_t> (b[2]) << 16 | (b[2] & 0x80 ? 0xff000000u : 0u));
        peak = std::max (peak, std::abs (v));
    }
    // Full scale is 8388608 (2 to the 23rd), so a peak of 4194304 reads -6.02 dBFS. Silence is
    // taken as a peak of 1 for the logarithm only, giving -138.47 dBFS instead of minus infinity.
    std::printf ("%s: %zu samples (%.1f ms) at 48000 Hz, peak %d (%.2f dBFS), rendered in %.0f ms on %d thread%s\n", out.c_str(),
                 count, static_cast<double> (count) / 48.0, peak, 20.0 * std::log10 (std::max (peak, 1) / 8388608.0), ms, threads,
                 threads == 1 ? "" : "s");
    return 0;
}
} // namespace quen::cli::cab
