// quenmar cab toml FILE: the cabinet files' TOML reader and writer on one file. Prints the
// canonical text of what it reads; a refused file exits 2 with "FILE:LINE:COLUMN: CODE", CODE
// the reader's error number.
#include "CabVerbs.h"
#include "Command.h"
#include "InputFile.h"

#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlWriter.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <iostream>
#include <string>

namespace
{
using namespace quen::cli;

// At most one byte past the reader's limit: enough for it to refuse the file where the limit is passed.
std::string readText (const std::string& path)
{
    // Checked (and remembered as an input) first: a folder, a device or a FIFO is never opened.
    checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "cabinet file");
    std::ifstream in (path, std::ios::binary);
    std::string text (cabir::toml::maxTextBytes + 1, '\0');
    in.read (text.data(), std::streamsize (text.size()));
    if (in.bad())
        throw InputError ("'" + path + "': cannot be read");
    text.resize (std::size_t (in.gcount()));
    return text;
}

int toml (Args& args)
{
    const std::string path = args.next ("FILE");
    args.finish();
    const auto parsed = cabir::toml::parse (readText (path));
    if (! parsed.ok())
        throw InputError (path + ":" + std::to_string (parsed.error.line) + ":" + std::to_string (parsed.error.column) + ": "
                          + std::to_string (parsed.error.code));
    std::cout << cabir::toml::write (parsed.root) << std::flush;
    return 0;
}

int cab (Args& args)
{
    const std::string word = args.next ("toml, read, default, factory, tablecheck or render");
    if (word == "toml")
        return toml (args);
    if (word == "read")
        return quen::cli::cab::read (args);
    if (word == "default")
        return quen::cli::cab::byDefault (args);
    if (word == "factory")
        return quen::cli::cab::factory (args);
    if (word == "tablecheck")
        return quen::cli::cab::tableCheck (args);
    if (word == "render")
        return quen::cli::cab::render (args);
    throw UsageError ("unknown cab command '" + word + "'");
}

const Registration reg { "cab", "cab toml FILE | cab read FILE [--json] | cab default BOX | cab factory [bass|guitar] [--json] | cab tablecheck | cab render FILE OUT.wav [--preview] [--threads T]", cab };
} // namespace
