// The namz packer: model JSON text in, container bytes out. Pure; any thread.
#include "capture/Namz.h"
#include "capture/NamzFormat.h"
#include "capture/WeightsMembers.h"
#include "nam/ModelText.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace namz
{
namespace
{
using json = nlohmann::json;
namespace model_text = ::nam::model_text;

// Typed value of a metadata override: exact "true"/"false", digit strings without a leading zero
// as 64-bit integers (out of range stays text), everything else text.
json typedOverride (const std::string& text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    if (text.empty())
        return text;
    // A sign or a decimal point is not a digit, so "-5" and "1.5" stay text.
    for (char c : text)
        if (c < '0' || c > '9')
            return text;
    // "007" stays text and keeps its zeros, while "0" alone becomes the number 0.
    if (text.size() > 1 && text[0] == '0')
        return text;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars (text.data(), text.data() + text.size(), value, 10);
    // "9223372036854775807" still fits; one more is out of range and is kept as text.
    if (ec != std::errc() || end != text.data() + text.size())
        return text;
    return value;
}

// Numbers the tensors the read put aside, depth first in key order, replacing each placeholder by
// the tensor's index. False for an integer "weights" member (it would read as a reference) or a
// tensor holding a weight beyond the float range.
bool extractTensors (json& value, std::vector<model_text::Tensor>& read, std::vector<std::vector<float>>& tensors)
{
    // A placeholder is a binary value whose subtype is the index into read. The stored index
    // follows the walk instead: if the walk meets read[5] first, it becomes tensor 0.
    return eachWeightsMember (value, [&] (json& member) {
        if (member.is_number_integer())
            return WeightsVisit::stop;
        if (! member.is_binary())
            return WeightsVisit::descend;
        const auto index = static_cast<std::size_t> (member.get_binary().subtype());
        if (index >= read.size() || read[index].overflows)
            return WeightsVisit::stop;
        tensors.push_back (std::move (read[index].values));
        // Stored as an integer because the readers recognise a reference by that type alone.
        member = static_cast<std::uint64_t> (tensors.size() - 1);
        return WeightsVisit::taken;
    });
}

// Writes the low byte first whatever the host's byte order, matching readU32.
void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back (std::uint8_t (v));
    out.push_back (std::uint8_t (v >> 8));
    out.push_back (std::uint8_t (v >> 16));
    out.push_back (std::uint8_t (v >> 24));
}

} // namespace

// Merges the overrides, lifts the tensors out, serialises what remains, then checks sizes and
// weights. Each refusal comes before the first output byte, so a caller gets a whole container or
// an empty vector.
std::vector<std::uint8_t> pack (const void* data, std::size_t size, const PackOptions& options)
{
    if (data == nullptr && size > 0)
        return {};
    if (! format::depthWithinLimit (data, size))
        return {};

    const auto* text = static_cast<const char*> (data);
    json model;
    std::vector<model_text::Tensor> read;
    std::vector<std::vector<float>> tensors;
    std::string block, modelText;
    try
    {
        if (model_text::read (text, size, model_text::scan (text, size), model, read) != model_text::Outcome::read)
            return {};

        // Without overrides the model's own metadata is left alone and the header block stays
        // empty, written as length 0.
        if (! options.metadata.empty())
        {
            if (model.is_null())
                model = json::object();
            // An array or scalar root has no place for a "metadata" member, so overrides on it
            // fail the pack.
            if (! model.is_object())
                return {};
            // An existing object keeps its other names and only the overridden ones change. A
            // "metadata" of another type, such as a string, is replaced.
            auto found = model.find ("metadata");
            if (found == model.end() || ! found->is_object())
                model["metadata"] = json::object();
            json& modelMeta = model["metadata"];
            json blockObject = json::object();
            for (const auto& [name, valueText] : options.metadata)
            {
                json typed = typedOverride (valueText);
                modelMeta[name] = typed;
                blockObject[name] = std::move (typed);
            }
            // Strict handling throws on invalid UTF-8, which the catch below turns into an empty
            // result.
            block = blockObject.dump (-1, ' ', false, json::error_handler_t::strict);
            // A block too long for the u16 length is dropped whole, since a cut one would not
            // parse. Its values still travel in the model's "metadata".
            if (block.size() > format::maxMetaBytes)
                block.clear();
        }

        // Must come before the dump, so that the text carries small indices in place of the
        // tensors.
        if (! extractTensors (model, read, tensors))
            return {};
        modelText = model.dump (-1, ' ', false, json::error_handler_t::strict);
    }
    catch (const std::exception&)
    {
        return {};   // parse, merge, walk or serialisation failed: nothing is written
    }

    const auto encoding = static_cast<std::uint8_t> (options.encoding);
    if (encoding > 1)
        return {};
    const int bytesPerWeight = encoding == 0 ? 4 : 2;

    std::size_t total = 0, largest = 0;
    for (const auto& t : tensors)
    {
        total += t.size();
        largest = std::max (largest, t.size());
    }
    // Guards the 32-bit casts below. The total is not stored, so it is not tested here; the
    // readers work it out from the blob's length and compare it with the sum of the tensor sizes.
    if (! format::sizesFit (modelText.size(), tensors.size(), largest))
        return {};

    std::vector<std::uint16_t> halves;
    if (options.encoding == Encoding::Float16)
    {
        // Converts all weights, in tensor order, before output starts, so a single 70000 refuses
        // the whole model.
        halves.resize (total);
        std::size_t j = 0;
        for (const auto& t : tensors)
            for (float w : t)
                if (! format::floatToHalf (w, halves[j++]))
                    return {};
    }
    else
    {
        // Binary32 needs no range test, but the readers reject any non-finite weight, so one is
        // refused here.
        for (const auto& t : tensors)
            for (float w : t)
                if (! format::isFiniteBits (w))
                    return {};
    }

    std::vector<std::uint8_t> out;
    // The exact final size: 10 header bytes, the block, two u32 fields, the text, 4 bytes per
    // tensor size and the weights. No block, 20 bytes of text and one tensor of 3 binary32 weights
    // give 10 + 8 + 20 + 4 + 12 = 54.
    out.reserve (10 + block.size() + 8 + modelText.size() + 4 * tensors.size() + total * std::size_t (bytesPerWeight));
    out.insert (out.end(), std::begin (format::magic), std::end (format::magic));
    out.push_back (format::writtenVersion);
    // The reserved byte; readLayout refuses a container where it is not zero.
    out.push_back (0);
    out.push_back (encoding);
    out.push_back (options.shuffle ? format::shuffleFlag : 0);
    out.push_back (std::uint8_t (block.size()));
    out.push_back (std::uint8_t (block.size() >> 8));
    out.insert (out.end(), block.begin(), block.end());

    // Text, tensor count, size table and blob must keep this order, because readLayout finds each
    // part from the end of the one before.
    putU32 (out, std::uint32_t (modelText.size()));
    out.insert (out.end(), modelText.begin(), modelText.end());
    putU32 (out, std::uint32_t (tensors.size()));
    for (const auto& t : tensors)
        putU32 (out, std::uint32_t (t.size()));

    // Sized up front because shuffled bytes are not written in sequence. The blob pointer stays
    // valid as out does not grow again.
    const std::size_t blobAt = out.size();
    out.resize (blobAt + total * std::size_t (bytesPerWeight));
    std::uint8_t* blob = out.data() + blobAt;
    std::size_t j = 0;
    if (options.encoding == Encoding::Float16)
    {
        for (std::uint16_t h : halves)
        {
            const std::size_t lo = options.shuffle ? j : 2 * j;
            const std::size_t hi = options.shuffle ? total + j : 2 * j + 1;
            blob[lo] = std::uint8_t (h);
            blob[hi] = std::uint8_t (h >> 8);
            ++j;
        }
    }
    else
    {
        for (const auto& t : tensors)
            for (float w : t)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &w, 4);
                // With total 3, byte 2 of weight 1 lands at 2 * 3 + 1 = 7 when shuffled and at 4 +
                // 2 = 6 when not. j runs on across tensors, so the planes span the whole blob and
                // not one tensor each.
                for (std::size_t k = 0; k < 4; ++k)
                    blob[options.shuffle ? k * total + j : 4 * j + k] = std::uint8_t (bits >> (8 * k));
                ++j;
            }
    }
    return out;
}
} // namespace namz
