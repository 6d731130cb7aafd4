// quenmar product [--json] [ID]: the family's product table; with an id, that product's row and,
// for the product of this build, its channel lineup and the parameter-layout options it gives.
#include "Command.h"

#include "processor/Product.h"
#include "appkit/ProductInfo.h"
#include "processor/QuenLineup.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace
{
using nlohmann::ordered_json;

// Copies the view into an owned string. A string_view need not end in a zero byte, and the "%s" in
// printTable reads up to one, so it prints through this copy.
std::string str (std::string_view s) { return std::string (s); }

// Builds the fields shared by the table and the single-product output. An ordered_json keeps the
// order of insertion, so the keys print in the order written here.
ordered_json rowJson (const kestrune::appkit::ProductInfo& r)
{
    // Eight zero-padded hex digits, so 0x1a2b becomes "00001a2b" and the width is the same for
    // each product.
    char accent[16];
    std::snprintf (accent, sizeof accent, "%08x", r.accent);
    return { { "id", str (r.id) }, { "maker", str (r.makerName) }, { "name", str (r.productName) },
             { "slug", str (r.slug) }, { "page", str (r.pageUrl) }, { "repository", str (r.feedRepository) },
             { "key", str (r.key) }, { "accent", accent } };
}

// Writes a key even for a value that is not set, so each channel object has the same keys whatever
// its content.
ordered_json lineupJson (const veldra::channels::Lineup& l)
{
    ordered_json channels = ordered_json::array();
    for (const auto& c : l.channels)
    {
        ordered_json j { { "name", c.name }, { "deviceKey", c.deviceKey }, { "reverbType", c.reverbType } };
        // An unset mix becomes JSON null, which keeps "not given" apart from a mix of 0.
        j["reverbMix"] = c.reverbMix ? ordered_json (*c.reverbMix) : ordered_json();
        j["delayMix"] = c.delayMix;
        j["cabinetSlot"] = c.cabinetSlot;
        j["blendWet"] = c.blendWet ? ordered_json (*c.blendWet) : ordered_json();
        j["blendOnSwitch"] = c.blendOnSwitch;
        channels.push_back (j);
    }
    // Started as an array on purpose: a default-constructed value is null, and an empty list would
    // then print as null instead of []. Each entry becomes a two-element array of id and value.
    ordered_json defaults = ordered_json::array();
    for (const auto& [id, v] : l.defaults)
        defaults.push_back ({ id, v });
    ordered_json slots = ordered_json::array();
    for (const auto& s : l.cabinetSlots)
        slots.push_back (s.cabinetId);
    return { { "productKey", l.productKey }, { "channelParamId", l.channelParamId }, { "defaultCabinet", l.defaultCabinet },
             { "channels", channels }, { "pairedChannels", l.pairedChannels }, { "scopedIds", l.scopedIds },
             { "defaults", defaults }, { "defaultChannel", l.defaultChannel }, { "fixedCabinets", l.fixedCabinets },
             { "cabinetSlots", slots }, { "boostLevel", l.boostLevel ? ordered_json (*l.boostLevel) : ordered_json() } };
}

// deviceKey is tested before it is converted, so one that is not set is written as null.
ordered_json optionsJson (const veldra::LayoutOptions& o)
{
    return { { "deviceKey", o.deviceKey ? ordered_json (o.deviceKey) : ordered_json() }, { "reverbType", o.reverbType },
             { "reverbMix", o.reverbMix }, { "delayMix", o.delayMix }, { "stereoMode", o.stereoMode },
             { "delayOn", o.delayOn }, { "reverbOn", o.reverbOn }, { "compMix", o.compMix }, { "bassLpfOn", o.bassLpfOn },
             { "compOn", o.compOn }, { "envelopeInStrip", o.envelopeInStrip }, { "reverbInStrip", o.reverbInStrip },
             { "compInStrip", o.compInStrip }, { "octaveInStrip", o.octaveInStrip }, { "eqBand1Hz", o.eqBand1Hz },
             { "ampBlendWet", o.ampBlendWet }, { "boostLevel", o.boostLevel }, { "knobsFromDevice", o.knobsFromDevice } };
}

void printTable (bool json)
{
    std::size_t n = 0;
    const auto* rows = kestrune::appkit::productTable (n);
    if (json)
    {
        ordered_json all = ordered_json::array();
        for (std::size_t i = 0; i < n; ++i)
            all.push_back (rowJson (rows[i]));
        std::cout << all.dump (2) << "\n";
        return;
    }
    // The widths are minimums: a longer value pushes the columns after it to the right and is not
    // cut.
    std::printf ("%-12s %-13s %-13s %s\n", "ID", "NAME", "SLUG", "PAGE");
    for (std::size_t i = 0; i < n; ++i)
        std::printf ("%-12s %-13s %-13s %s\n", str (rows[i].id).c_str(), str (rows[i].productName).c_str(),
                     str (rows[i].slug).c_str(), str (rows[i].pageUrl).c_str());
}

// Builds the same JSON object for both outputs; the json flag only decides whether it is dumped
// whole or split into one line per top-level key.
void printProduct (const kestrune::appkit::ProductInfo& row, bool json)
{
    ordered_json j = rowJson (row);
    const auto& product = veldra::quen::product();
    // The lineup and layout options come from calls that take no id, so they describe the built
    // product alone. Another product's row gets its table fields only.
    if (row.id == product.id)
    {
        j["version"] = product.version;
        j["kind"] = product.isBass() ? "bass" : "guitar";
        j["lineup"] = lineupJson (quen::lineup());
        veldra::LayoutOptions options;
        // Fills the options in place, so what is printed is the LayoutOptions defaults with the
        // lineup's own values over them.
        product.applyLineupDefaults (options);
        j["layoutOptions"] = optionsJson (options);
    }
    if (json)
    {
        std::cout << j.dump (2) << "\n";
        return;
    }
    // dump would put quotes round a string, so strings are taken out first: kind prints as bass,
    // not "bass". Objects and arrays, such as lineup, become one compact line of JSON.
    for (const auto& [key, value] : j.items())
        std::cout << key << ": " << (value.is_string() ? value.get<std::string>() : value.dump()) << "\n";
}

const quen::cli::Registration registration {
    "product", "product [--json] [ID]",
    [] (quen::cli::Args& args)
    {
        const bool json = args.flag ("--json");
        // Without an id the table is printed: words left that are all options (--json is taken)
        // are options this command does not take, not a missing id.
        const auto& words = args.words();
        // all_of is true for an empty list, so the bare command prints the table as well.
        if (std::all_of (words.begin(), words.end(), [] (const std::string& w) { return w.size() >= 2 && w.rfind ("--", 0) == 0; }))
        {
            args.finish();
            printTable (json);
            return 0;
        }
        // The id is taken before finish, which then sees only the words nothing has claimed.
        const auto id = args.next ("product id");
        args.finish();
        const auto* row = kestrune::appkit::productInfo (id);
        if (row == nullptr)
            throw quen::cli::UsageError ("no product with id '" + id + "' (see quenmar product)");
        printProduct (*row, json);
        return 0;
    }
};
} // namespace
