#pragma once
// The family's product table: one constant row per product of the family, looked up by the
// product identifier. Immutable; read from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::appkit
{
struct ProductInfo
{
    std::string_view id;
    std::string_view makerName;
    std::string_view productName;     // display name, host-visible name, product folder name
    std::string_view slug;            // lower-case hyphenated name; utm_source of the page link
    std::string_view pageUrl;         // product page on the maker's site
    std::string_view feedRepository;  // release-feed repository: "tamblewick-" + slug
    std::string_view key;             // product key for the version endpoint (equal to the slug)
    std::string_view note;            // empty in every row
    std::uint32_t accent;             // ARGB
};

// The row whose identifier equals `id` byte for byte, or nullptr.
const ProductInfo* productInfo (const char* id, std::size_t length);
inline const ProductInfo* productInfo (std::string_view id) { return productInfo (id.data(), id.size()); }

// All rows in table order.
const ProductInfo* productTable (std::size_t& count);

// The product's folder name under "Amps/": its display name, or the identifier itself when the
// table has no row for it.
std::string productFolderName (std::string_view id);
} // namespace kestrune::appkit

namespace veldra
{
// The product page link with its campaign query, or "" for an identifier without a row.
// `standalone` is true when the host is the standalone application.
std::string productWebLink (std::string_view productId, bool standalone);
} // namespace veldra
