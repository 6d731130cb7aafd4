/*
 * Holds the constant product table and answers lookups in it by identifier. productFolderName and
 * productWebLink both go through productInfo and differ on a miss: the first falls back to the
 * identifier itself, the second returns an empty string. Rows are handed out as pointers into
 * static storage, so a returned row stays valid for the life of the program and is not the
 * caller's to free.
 */
#include "appkit/ProductInfo.h"

#include "appkit/UpdateAddresses.h"

#include <array>

namespace kestrune::appkit
{
namespace
{
// The maker's product pages live under this address; the paths below are fixed per product.
#define QUEN_SITE "https://tamblewick.example"
// Adjacent string literals join at compile time, so slug and path must be literals: "bass-amp"
// gives the feed repository "tamblewick-bass-amp" and is used unchanged as slug and key.
#define QUEN_ROW(id, name, slug, path) \
    ProductInfo { id, "Tamblewick", name, slug, QUEN_SITE path, "tamblewick-" slug, slug, "", 0xff9778ffu }

constexpr std::array<ProductInfo, 12> table { {
    QUEN_ROW ("Veldra",      "Guitar Amp",   "guitar-amp",   "/kestrune/guitar-amp"),
    QUEN_ROW ("VeldraBass",  "Bass Amp",     "bass-amp",     "/kestrune/bass-amp"),
    QUEN_ROW ("GrendleAmp",  "Grendle Amp",  "grendle-amp",  "/kestrune/guitar-amps/grendle-amp"),
    QUEN_ROW ("CorlenAmp",   "Corlen Amp",   "corlen-amp",   "/kestrune/guitar-amps/corlen-amp"),
    QUEN_ROW ("SibrelAmp",   "Sibrel Amp",   "sibrel-amp",   "/kestrune/guitar-amps/sibrel-amp"),
    QUEN_ROW ("TavishAmp",   "Tavish Amp",   "tavish-amp",   "/kestrune/guitar-amps/tavish-amp"),
    QUEN_ROW ("OlvaneAmp",   "Olvane Amp",   "olvane-amp",   "/kestrune/guitar-amps/olvane-amp"),
    QUEN_ROW ("DrummetAmp",  "Drummet Amp",  "drummet-amp",  "/kestrune/guitar-amps/drummet-amp"),
    QUEN_ROW ("PhelliqAmp",  "Phelliq Amp",  "phelliq-amp",  "/kestrune/guitar-amps/phelliq-amp"),
    QUEN_ROW ("MarnockBass", "Marnock Bass", "marnock-bass", "/kestrune/bass-amps/marnock-bass"),
    QUEN_ROW ("SulvaneBass", "Sulvane Bass", "sulvane-bass", "/kestrune/bass-amps/sulvane-bass"),
    QUEN_ROW ("QuenmarBass", "Quenmar Bass", "quenmar-bass", "/kestrune/bass-amps/quenmar-bass"),
} };
#undef QUEN_ROW
#undef QUEN_SITE
} // namespace

const ProductInfo* productInfo (const char* id, std::size_t length)
{
    // Null is turned away before a string_view is built from it; an empty id that is not null
    // simply matches no row.
    if (id == nullptr)
        return nullptr;
    const std::string_view wanted (id, length);
    for (const auto& row : table)
        if (row.id == wanted)
            return &row;
    return nullptr;
}

const ProductInfo* productTable (std::size_t& count)
{
    count = table.size();
    return table.data();
}

std::string productFolderName (std::string_view id)
{
    if (const auto* row = productInfo (id))
        return std::string (row->productName);
    return std::string (id);
}
} // namespace kestrune::appkit

namespace veldra
{
std::string productWebLink (std::string_view productId, bool standalone)
{
    const auto* row = kestrune::appkit::productInfo (productId);
    if (row == nullptr)
        return {};
    std::string link (row->pageUrl);
    const auto source = kestrune::appkit::releaseSourceTag();
    link += "?utm_source=";
    // Without a source tag the slug stands in, so QuenmarBass inside a host ends in
    // "?utm_source=quenmar-bass&utm_medium=plugin".
    link += source.isNotEmpty() ? source.toStdString() : std::string (row->slug);
    link += "&utm_medium=";
    link += standalone ? "app" : "plugin";
    return link;
}
} // namespace veldra
