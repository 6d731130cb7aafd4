/*
 * Fills an update query from the product table row for the definition's id, and returns it as
 * constructed when there is no row or no version.
 */
#include "processor/UpdateQuery.h"

#include "processor/ProductInfo.h"

namespace veldra
{
kestrune::appkit::UpdateChecker::Query updateQuery (const Product& definition, bool standalone)
{
    kestrune::appkit::UpdateChecker::Query query;
    if (auto* row = kestrune::appkit::productInfo (definition.id); row != nullptr && definition.version != nullptr)
    {
        // The text is passed with its length, so it needs no terminating null.
        query.product = juce::String::fromUTF8 (row->productName.data(), static_cast<int> (row->productName.size()));
        query.currentVersion = definition.version;
        query.productId = juce::String (row->key.data(), row->key.size());
        query.releasePage = productWebLink (definition.id, standalone);
    }
    return query;
}
} // namespace veldra
