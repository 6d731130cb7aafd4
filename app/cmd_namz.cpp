// quenmar namz: pack a model file into a namz container, unpack one back to plain JSON, and
// show what a container holds (header, tensor table, metadata).
#include "Command.h"
#include "InputFile.h"
#include "OutputFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iostream>
#include <sstream>

#include "capture/CaptureLoader.h"
#include "capture/Namz.h"
#include "capture/NamzFormat.h"
#include "nam/ModelText.h"
#include "rigs/FileAccess.h"

namespace
{
using quen::cli::Args;
using quen::cli::InputError;
using quen::cli::UsageError;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uintmax_t maxInputBytes = std::uintmax_t (1) << 30;   // 1 GiB: far beyond any capture
// The limit in bytes, 67,108,864, that runUnpack puts on the unpacked model text. The "64 MiB" in
// its error message is written out by hand, so the two must change together.
constexpr std::size_t unpackCap = std::size_t (64) << 20;
// Counts weights, not bytes: 16,777,216 of them. Only runInfo uses this; runPack checks against
// the loader's own constant of the same name. The "2^24" in runInfo's message repeats the value by
// hand.
constexpr std::size_t decodeCap = std::size_t (1) << 24;

std::string quoted (const std::string& path) { return "'" + path + "'"; }

// Returns the whole file or throws InputError. An empty file is not an error here and comes back
// as an empty vector, so callers have to check the length or the magic before they index into it.
Bytes readFile (const std::string& path)
{
    quen::cli::checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "capture");
    std::error_code ec;
    const auto size = std::filesystem::file_size (path, ec);
    if (ec)
        throw InputError ("cannot read " + quoted (path) + ": " + ec.message());
    // Tested before the vector is sized, so an oversized file ends in a message and not in a
    // gigantic allocation.
    if (size > maxInputBytes)
        throw InputError (quoted (path) + " is larger than 1 GiB; no capture is that large");
    std::ifstream in (path, std::ios::binary);
    Bytes bytes (static_cast<std::size_t> (size));
    // Also catches a failed open, which is not tested on its own: reading from a stream that did
    // not open fails, as does a read that ends short of the size taken above.
    if (! in.read (reinterpret_cast<char*> (bytes.data()), std::streamsize (bytes.size())))
        throw InputError ("cannot read " + quoted (path));
    return bytes;
}

// Why a model text would not pack, for the error message (the packer itself only says no).
std::string packRefusal (const Bytes& text, namz::Encoding encoding)
{
    // The causes are tried one at a time, nesting first, then the scan. What passes both can only
    // be narrowed to the list in the last return, so a new reason for the packer to refuse needs
    // adding there.
    if (! namz::format::depthWithinLimit (text.data(), text.size()))
        return "it is nested deeper than 128 brackets";
    const auto scanned = nam::model_text::scan (reinterpret_cast<const char*> (text.data()), text.size());
    if (! scanned.readable)
        return scanned.overValueBound ? "it holds more than " + std::to_string (nam::model_text::maxOtherValues) + " values besides its weights"
                                      : "it is not JSON (" + scanned.error + ")";
    // The largest finite binary16 value is 65504, and the next step would be 65536. From the
    // midpoint, 65520, rounding to nearest overflows to infinity, hence the extra cause and the
    // hint for this encoding only.
    return encoding == namz::Encoding::Float16
             ? "it has a \"weights\" member that is a number, a weight beyond the float range, invalid UTF-8, or a weight of magnitude 65520 or more (try --f32)"
             : "it has a \"weights\" member that is a number, a weight beyond the float range, or invalid UTF-8";
}

int runPack (Args& args)
{
    namz::PackOptions options;
    const bool f16 = args.flag ("--f16");
    const bool f32 = args.flag ("--f32");
    if (f16 && f32)
        throw UsageError ("choose one of --f16 and --f32");
    // With neither flag given the weights are stored as binary32.
    options.encoding = f16 ? namz::Encoding::Float16 : namz::Encoding::Float32;
    options.shuffle = args.flag ("--shuffle");
    for (const auto& set : args.options ("--set"))
    {
        // Splits at the first '=', so "name=a=b" gives the key "name" with the value "a=b", and
        // "name=" gives an empty value. "=x" has no key and is refused.
        const auto eq = set.find ('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError ("--set needs key=value, not '" + set + "'");
        // A key given twice keeps its last value.
        options.metadata[set.substr (0, eq)] = set.substr (eq + 1);
    }
    const std::string in = args.next ("IN (model file)");
    const std::string out = args.next ("OUT (namz file)");
    args.finish();

    // The plug-in reads a capture file only up to its bound: a model text past it would pack into a
    // container no load reads, so it is refused before it is read.
    const auto size = quen::cli::checkInputFile (in, std::numeric_limits<std::uint64_t>::max(), "model file");
    // Tighter than the 1 GiB that readFile itself allows, which also has to admit containers.
    if (size > veldra::device::maxCaptureBytes)
        throw InputError (quoted (in) + ": " + std::to_string (size) + " bytes, larger than any model file (at most "
                          + std::to_string (veldra::device::maxCaptureBytes >> 20) + " MiB)");
    const Bytes text = readFile (in);
    const Bytes packed = namz::pack (text.data(), text.size(), options);
    // An empty result is the packer's only sign of failure; packRefusal then goes over the text
    // again to find a cause.
    if (packed.empty())
        throw InputError ("cannot pack " + quoted (in) + ": " + packRefusal (text, options.encoding));
    // A capture is loaded with at most so many weights: a container holding more would be written
    // only to be refused by every load.
    if (! namz::decode (packed.data(), packed.size(), kestrune::nam::detail::decodeCap))
        throw InputError ("cannot pack " + quoted (in) + ": it holds more than " + std::to_string (kestrune::nam::detail::decodeCap)
                          + " weights, the most a capture is loaded with");
    // Reached only once the packed bytes have decoded, so a refused model never gets as far as
    // writing OUT.
    quen::cli::writeOutputFile (out, packed.data(), packed.size());
    std::cout << out << ": " << packed.size() << " bytes from " << text.size() << " ("
              << (options.encoding == namz::Encoding::Float16 ? "binary16" : "binary32")
              << (options.shuffle ? ", byte planes" : "") << ")\n";
    return 0;
}

int runUnpack (Args& args)
{
    const std::string in = args.next ("IN (namz file)");
    const std::string out = args.next ("OUT (model file)");
    args.finish();
    const Bytes bytes = readFile (in);
    // Tested apart from unpacking so that a wrong file gets its own message; the empty result
    // below cannot tell damage from a text over the cap.
    if (! namz::isNamz (bytes.data(), bytes.size()))
        throw InputError (quoted (in) + " is not a namz container (it does not start with \"NAMZ\")");
    const Bytes text = namz::unpack (bytes.data(), bytes.size(), unpackCap);
    if (text.empty())
        throw InputError (quoted (in) + " is not a readable namz container, or its model text would exceed 64 MiB");
    quen::cli::writeOutputFile (out, text.data(), text.size());
    std::cout << out << ": " << text.size() << " bytes of model JSON\n";
    return 0;
}

// Walks the layout by hand and prints as it goes, and only then asks the real decoder. A damaged
// container therefore still shows its readable fields before the command ends in an error.
int runInfo (Args& args)
{
    const std::string path = args.next ("FILE (namz file)");
    args.finish();
    const Bytes b = readFile (path);
    // The eight-byte minimum covers the fixed header, whose bytes 4 to 7 are indexed directly
    // below.
    if (! namz::isNamz (b.data(), b.size()) || b.size() < 8)
        throw InputError (quoted (path) + " is not a namz container");

    using namz::format::readU16;
    using namz::format::readU32;
    const int version = b[4], encoding = b[6], flags = b[7];
    std::cout << "file        " << path << " (" << b.size() << " bytes)\n"
              << "version     " << version << "\n"
              << "reserved    " << int (b[5]) << "\n"
              << "encoding    " << encoding << (encoding == 0 ? " (binary32)" : encoding == 1 ? " (binary16)" : " (invalid)") << "\n"
              << "flags       " << flags << ((flags & 1) ? " (byte planes)" : "") << "\n";

    // Offset of the next unread field. From version 2 a 16-bit metadata length sits at byte 8 with
    // the metadata after it, so 20 bytes of metadata put the model text's length at 30; in version
    // 1 it is at 8.
    std::size_t at = 8;
    if (version >= 2 && b.size() >= 10)
    {
        const std::size_t metaLen = readU16 (b.data() + 8);
        std::cout << "metadata    " << metaLen << " bytes\n";
        at = 10 + metaLen;
    }
    // An invalid encoding is counted as four bytes too, so the blob size printed for it means
    // little.
    const std::size_t width = encoding == 1 ? 2 : 4;
    if (at + 4 <= b.size())
    {
        const std::size_t jsonLen = readU32 (b.data() + at);
        std::cout << "model text  " << jsonLen << " bytes\n";
        at += 4 + jsonLen;
        // The length just added is the file's own claim. If it runs past the end, this test skips
        // the tensor table instead of reading outside the buffer.
        if (at + 4 <= b.size())
        {
            const std::size_t count = readU32 (b.data() + at);
            std::cout << "tensors     " << count << "\n";
            at += 4;
            std::size_t offset = 0;
            // Bounded by the bytes as well as by the claimed count, so a false count stops at the
            // end of the file. Tensors of 10, 6 and 4 weights are listed at weights 0, 10 and 16.
            for (std::size_t i = 0; i < count && at + 4 <= b.size(); ++i, at += 4)
            {
                const std::size_t n = readU32 (b.data() + at);
                std::cout << "  [" << i << "] " << n << " weights at weight " << offset << "\n";
                offset += n;
            }
            // Summed from the table, not measured: those 20 weights give 80 bytes in binary32 or
            // 40 in binary16, whatever the file really holds after the table.
            std::cout << "weights     " << offset << " (" << offset * width << " bytes of blob)\n";
        }
    }

    const auto meta = namz::readMeta (b.data(), b.size());
    for (const auto& [name, text] : meta)
        std::cout << "meta        " << name << " = " << text << "\n";

    // Decides the outcome: the listing above checks bounds but not whether the contents are valid.
    if (! namz::decode (b.data(), b.size(), decodeCap))
        throw InputError (quoted (path) + " does not decode: bad header, layout, JSON, reference or weight, or more than 2^24 weights");
    std::cout << "decodes     yes\n";
    return 0;
}

const quen::cli::Registration registration {
    "namz",
    "namz pack IN OUT [--f16|--f32] [--shuffle] [--set key=value]... | namz unpack IN OUT | namz info FILE",
    [] (Args& args) {
        // Taken off first, so that each handler's own calls to next begin at its file names.
        const std::string verb = args.next ("pack, unpack or info");
        if (verb == "pack")
            return runPack (args);
        if (verb == "unpack")
            return runUnpack (args);
        if (verb == "info")
            return runInfo (args);
        throw UsageError ("unknown namz action '" + verb + "' (pack, unpack or info)");
    }
};
} // namespace
