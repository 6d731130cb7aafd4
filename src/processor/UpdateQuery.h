#pragma once
// The update checker's configuration for a product: its display name, the running version, its
// key at the maker's version endpoint and the product page to fall back to. The processor and the
// quenmar tool's `update check` both build their checker from it, so the tool asks exactly what
// the plug-in asks. An identifier without a row in the product table (or a product without a
// version) gives no product details, and such a check sends nothing.
#include "appkit/UpdateChecker.h"
#include "processor/Product.h"

namespace veldra
{
kestrune::appkit::UpdateChecker::Query updateQuery (const Product& definition, bool standalone);
} // namespace veldra
