// The namz readers: recognise, unpack to text, decode to tensors, read the metadata block.
// Pure functions; none of them throws.
#include "capture/Namz.h"
#include "capture/NamzFormat.h"
#include "capture/WeightsMembers.h"

#include <string>
#include <unordered_map>

namespace namz
{
namespace
{
using json = nlohmann::json;
using format::readU32;

// The parts of a container that passed the header and layout checks.
struct Layout
{
    int bytesPerWeight = 4;
    bool shuffled = false;
    const char* text = nullptr;
    std::size_t textSize = 0;
    std::uint32_t tensorCount = 0;
    const std::uint8_t* sizes = nullptr;   // tensorCount u32 values
    const std::uint8_t* blob = nullptr;
    std::size_t blobBytes = 0;
    std::size_t payloadSize = 0;

    std::uint32_t sizeOf (std::size_t i) const noexcept { return readU32 (sizes + 4 * i); }
};

bool startsWithMagic (const std::uint8_t* p, std::size_t n) noexcept
{
    return p != nullptr && n >= 4 && std::memcmp (p, format::magic, 4) == 0;
}

// Header check shared by unpack and decode, then the text, count and size-table bounds.
bool readLayout (const void* data, std::size_t n, Layout& out) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (! startsWithMagic (p, n) || n < 8)
        return false;
    const std::uint8_t version = p[format::versionAt];
    const std::uint8_t encoding = p[format::encodingAt];
    if ((version != 1 && version != 2) || p[format::reservedAt] != 0 || encoding > 1)
        return false;
    out.bytesPerWeight = encoding == 0 ? 4 : 2;
    out.shuffled = (p[format::flagsAt] & format::shuffleFlag) != 0;

    std::size_t at = 8;
    if (version == 2)
    {
        if (n < 10)
            return false;
        const std::size_t metaLen = format::readU16 (p + format::metaLenAt);
        if (10 + metaLen > n)
            return false;
        at = 10 + metaLen;
    }
    out.payloadSize = n - at;
    const std::uint8_t* q = p + at;
    std::size_t left = n - at;

    if (left < 4)
        return false;
    const std::uint32_t textSize = readU32 (q);
    if (textSize > left - 4)
        return false;
    out.text = reinterpret_cast<const char*> (q + 4);
    out.textSize = textSize;
    q += 4 + textSize;
    left -= 4 + std::size_t (textSize);

    if (left < 4)
        return false;
    out.tensorCount = readU32 (q);
    if (out.tensorCount > (left - 4) / 4)
        return false;
    out.sizes = q + 4;
    const std::size_t tableBytes = 4 + 4 * std::size_t (out.tensorCount);
    out.blob = q + tableBytes;
    out.blobBytes = left - tableBytes;
    return out.blobBytes % std::size_t (out.bytesPerWeight) == 0;
}

json parseText (const char* text, std::size_t size)
{
    if (! format::depthWithinLimit (text, size))
        throw std::runtime_error ("nesting too deep");
    return json::parse (text, text + size, nullptr, true, false);
}

// A "weights" member holding an integer is a tensor reference.
bool isReference (const json& member) noexcept { return member.is_number_integer(); }

// Signed reading of a reference, as refill and weightsOf use it: in range or not at all.
bool signedIndex (const json& member, std::size_t count, std::size_t& index) noexcept
{
    const std::int64_t v = member.is_number_unsigned() ? static_cast<std::int64_t> (member.get<std::uint64_t>())
                                                       : member.get<std::int64_t>();
    if (v < 0 || std::uint64_t (v) >= count)
        return false;
    index = std::size_t (v);
    return true;
}

// Decode's reference check: every reference in range, and the weights they reach (counted once
// per reference) within the cap, so repeated references cannot make the networks larger.
bool referencesWithin (const json& value, const Layout& layout, std::size_t cap, std::size_t& reached) noexcept
{
    return eachWeightsMember (value, [&] (const json& member) {
        if (! isReference (member))
            return WeightsVisit::descend;
        const std::uint64_t index = member.is_number_unsigned() ? member.get<std::uint64_t>() : std::uint64_t (member.get<std::int64_t>());
        if (index >= layout.tensorCount)
            return WeightsVisit::stop;
        const std::size_t size = layout.sizeOf (std::size_t (index));
        if (size > cap - reached)
            return WeightsVisit::stop;
        reached += size;
        return WeightsVisit::taken;
    });
}

// Every reference in range becomes its tensor's numbers; one out of range is left as it is and
// clears ok, and the walk goes on.
void refillValue (json& value, const std::vector<std::vector<float>>& tensors, bool& ok)
{
    eachWeightsMember (value, [&] (json& member) {
        if (! isReference (member))
            return WeightsVisit::descend;
        std::size_t index = 0;
        if (! signedIndex (member, tensors.size(), index))
        {
            ok = false;
            return WeightsVisit::taken;
        }
        json::array_t numbers;
        numbers.reserve (tensors[index].size());
        for (float w : tensors[index])
            numbers.emplace_back (static_cast<double> (w));
        member = std::move (numbers);
        return WeightsVisit::taken;
    });
}

// Length of a tensor written as a compact JSON array, computed in small pieces so that measuring
// a huge tensor never builds its whole text.
std::size_t arrayTextLength (const std::vector<float>& tensor)
{
    if (tensor.empty())
        return 2;
    constexpr std::size_t piece = 4096;
    std::size_t length = 2 + (tensor.size() - 1);   // brackets and commas
    json::array_t numbers;
    for (std::size_t at = 0; at < tensor.size(); at += piece)
    {
        const std::size_t end = std::min (tensor.size(), at + piece);
        numbers.clear();
        for (std::size_t i = at; i < end; ++i)
            numbers.emplace_back (static_cast<double> (tensor[i]));
        length += json (numbers).dump().size() - 2 - (end - at - 1);
    }
    return length;
}

// Adds to `text` the growth of the model text when every reference is replaced by its array;
// false as soon as the text would pass the cap, or a reference is out of range. Each distinct
// tensor is measured once however often it is referenced.
bool expandedWithin (const json& value, const std::vector<std::vector<float>>& tensors, std::size_t cap,
                     std::size_t& text, std::unordered_map<std::size_t, std::size_t>& measured)
{
    return eachWeightsMember (value, [&] (const json& member) {
        if (! isReference (member))
            return WeightsVisit::descend;
        std::size_t index = 0;
        if (! signedIndex (member, tensors.size(), index))
            return WeightsVisit::stop;
        auto found = measured.find (index);
        if (found == measured.end())
            found = measured.emplace (index, arrayTextLength (tensors[index])).first;
        const std::size_t referenceText = member.dump().size();
        const std::size_t growth = found->second > referenceText ? found->second - referenceText : 0;
        if (growth > cap || text > cap - growth)
            return WeightsVisit::stop;
        text += growth;
        return WeightsVisit::taken;
    });
}

// The model's compact text as the JSON library writes it, each reference written as its tensor's
// numbers. Written straight out rather than refilled into the model: as the library's values a
// capture's weights take four times the memory, and the teardown of a large array allocates as
// much again, where a failure ends the process. False past maxBytes or for a reference out of
// range.
bool writeRefilled (const json& value, const std::vector<std::vector<float>>& tensors, std::size_t maxBytes, std::string& out)
{
    const auto scalar = [&] (const json& v) { out += v.dump (-1, ' ', false, json::error_handler_t::strict); };
    if (value.is_array())
    {
        out += '[';
        bool first = true;
        for (const auto& e : value)
        {
            if (! first)
                out += ',';
            first = false;
            if (! writeRefilled (e, tensors, maxBytes, out))
                return false;
        }
        out += ']';
        return out.size() <= maxBytes;
    }
    if (! value.is_object())
    {
        scalar (value);
        return out.size() <= maxBytes;
    }
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it)
    {
        if (! first)
            out += ',';
        first = false;
        scalar (json (it.key()));
        out += ':';
        if (it.key() == "weights" && isReference (it.value()))
        {
            std::size_t index = 0;
            if (! signedIndex (it.value(), tensors.size(), index))
                return false;
            out += '[';
            for (std::size_t i = 0; i < tensors[index].size(); ++i)
            {
                if (i > 0)
                    out += ',';
                scalar (json (static_cast<double> (tensors[index][i])));
                if (out.size() > maxBytes)
                    return false;
            }
            out += ']';
            continue;
        }
        if (! writeRefilled (it.value(), tensors, maxBytes, out))
            return false;
    }
    out += '}';
    return out.size() <= maxBytes;
}
} // namespace

const std::vector<float>* Decoded::weightsOf (const json& value) const noexcept
{
    if (! value.is_object())
        return nullptr;
    const auto found = value.find ("weights");
    if (found == value.end() || ! isReference (*found))
        return nullptr;
    std::size_t index = 0;
    return signedIndex (*found, tensors.size(), index) ? &tensors[index] : nullptr;
}

bool Decoded::refill (json& value) const
{
    bool ok = true;
    refillValue (value, tensors, ok);
    return ok;
}

bool isNamz (const void* data, std::size_t size) noexcept
{
    return startsWithMagic (static_cast<const std::uint8_t*> (data), size);
}

std::vector<std::uint8_t> unpack (const void* data, std::size_t size, std::size_t maxBytes) noexcept
{
    try
    {
        Layout layout;
        if (! readLayout (data, size, layout))
            return {};
        if (layout.payloadSize > maxBytes && layout.payloadSize - maxBytes >= 4097)
            return {};

        std::uint64_t total = 0;
        for (std::size_t i = 0; i < layout.tensorCount; ++i)
            total += layout.sizeOf (i);   // at most 2^32 sizes of < 2^32 each: cannot overflow 64 bits
        if (layout.blobBytes / std::size_t (layout.bytesPerWeight) != total)
            return {};

        std::vector<float> all (static_cast<std::size_t> (total));
        if (total > 0 && ! format::readWeights (layout.blob, all.size(), layout.bytesPerWeight, layout.shuffled, 0,
                                                all.size(), all.data()))
            return {};
        std::vector<std::vector<float>> tensors (layout.tensorCount);
        std::size_t at = 0;
        for (std::size_t i = 0; i < layout.tensorCount; ++i)
        {
            const std::size_t n = layout.sizeOf (i);
            tensors[i].assign (all.begin() + std::ptrdiff_t (at), all.begin() + std::ptrdiff_t (at + n));
            at += n;
        }
        all = {};

        json model = parseText (layout.text, layout.textSize);

        // Bound the text the refill would produce before producing it: one large tensor named by
        // many references would otherwise expand into gigabytes of numbers.
        // The growth alone is a lower bound on the final text, which also holds the model.
        std::size_t growth = 0;
        std::unordered_map<std::size_t, std::size_t> measured;
        if (! expandedWithin (model, tensors, maxBytes, growth, measured))
            return {};

        std::string text;
        if (! writeRefilled (model, tensors, maxBytes, text))
            return {};
        return std::vector<std::uint8_t> (text.begin(), text.end());
    }
    catch (...)
    {
        return {};
    }
}

std::optional<Decoded> decode (const void* data, std::size_t size, std::size_t maxWeights) noexcept
{
    try
    {
        Layout layout;
        if (! readLayout (data, size, layout))
            return std::nullopt;
        const std::size_t total = layout.blobBytes / std::size_t (layout.bytesPerWeight);
        if (total > maxWeights)
            return std::nullopt;
        std::size_t sum = 0;
        for (std::size_t i = 0; i < layout.tensorCount; ++i)
        {
            const std::size_t n = layout.sizeOf (i);
            if (n > total - sum)
                return std::nullopt;
            sum += n;
        }
        if (sum != total)
            return std::nullopt;

        Decoded out;
        out.model = parseText (layout.text, layout.textSize);
        std::size_t reached = 0;
        if (! referencesWithin (out.model, layout, maxWeights, reached))
            return std::nullopt;

        out.tensors.resize (layout.tensorCount);
        std::size_t at = 0;
        for (std::size_t i = 0; i < layout.tensorCount; ++i)
        {
            auto& tensor = out.tensors[i];
            tensor.resize (layout.sizeOf (i));
            if (! format::readWeights (layout.blob, total, layout.bytesPerWeight, layout.shuffled, at, tensor.size(),
                                       tensor.data()))
                return std::nullopt;
            at += tensor.size();
        }
        return out;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::map<std::string, std::string> readMeta (const void* data, std::size_t size) noexcept
{
    std::map<std::string, std::string> out;
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (! startsWithMagic (p, size) || size < 10 || p[format::versionAt] < 2)
        return out;
    const std::size_t metaLen = format::readU16 (p + format::metaLenAt);
    if (metaLen == 0 || 10 + metaLen > size)
        return out;
    try
    {
        const json block = parseText (reinterpret_cast<const char*> (p + 10), metaLen);
        if (! block.is_object())
            return out;
        for (auto it = block.begin(); it != block.end(); ++it)
        {
            const json& v = it.value();
            std::string text;
            if (v.is_string())
                text = v.get<std::string>();
            else if (v.is_boolean())
                text = v.get<bool>() ? "true" : "false";
            else if (v.is_number_unsigned())
                text = std::to_string (v.get<std::uint64_t>());
            else if (v.is_number_integer())
                text = std::to_string (v.get<std::int64_t>());
            else if (v.is_number_float())
                text = std::to_string (v.get<double>());
            else
                text = v.dump (-1, ' ', false, json::error_handler_t::replace);
            out[it.key()] = std::move (text);
        }
    }
    catch (...)
    {
    }
    return out;
}
} // namespace namz
