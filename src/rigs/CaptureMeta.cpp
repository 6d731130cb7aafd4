#include "rigs/CaptureMeta.h"

#include "capture/Namz.h"
#include "capture/NamzFormat.h"
#include "rigs/FileAccess.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace veldra::device
{
MetaMap readNamMetadata (const std::filesystem::path& file)
{
    MetaMap meta;
    std::error_code ec;
    if (! std::filesystem::is_regular_file (file, ec) || std::filesystem::file_size (file, ec) > maxNamScanBytes || ec)
        return meta;
    std::ifstream in (file, std::ios::binary);
    if (! in)
        return meta;

    // Only the top-level "metadata" member is kept; every other member (the weights above
    // all) is parsed for strictness and dropped as it goes. A file nested deeper than any model
    // (which the capture loader refuses to play) has no metadata: nothing of it is stored, since
    // turning a deep value back into text recurses once a level and would run out of stack.
    using Json = nlohmann::json;
    bool tooDeep = false;
    auto keepOnlyMetadata = [&tooDeep] (int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
        {
            // `depth` counts the brackets around this one.
            if (depth >= namz::format::maxDepth)
                tooDeep = true;
            return ! tooDeep;
        }
        if (event == Json::parse_event_t::key && depth == 1)
            return parsed.is_string() && parsed.get_ref<const std::string&>() == "metadata";
        return true;
    };
    try
    {
        auto root = Json::parse (in, keepOnlyMetadata, false);
        if (tooDeep || root.is_discarded() || ! root.is_object())
            return meta;
        auto it = root.find ("metadata");
        if (it == root.end() || ! it->is_object())
            return meta;
        for (auto m = it->begin(); m != it->end(); ++m)
            meta[m.key()] = m->is_string() ? m->get<std::string>() : m->dump();
    }
    catch (...)   // memory exhaustion on a hostile file: no metadata
    {
        meta.clear();
    }
    return meta;
}

MetaMap readNamzMetadata (const std::filesystem::path& file)
{
    constexpr size_t headerSize = 10;
    auto header = readFilePrefix (file, headerSize);
    if (header.size() < headerSize)
        return {};
    const size_t metaLength = std::to_integer<size_t> (header[8]) | (std::to_integer<size_t> (header[9]) << 8);
    auto bytes = readFilePrefix (file, headerSize + metaLength);
    return namz::readMeta (bytes.data(), bytes.size());
}
} // namespace veldra::device
