#include "processor/TunerSettings.h"

#include "appkit/Paths.h"
#include "processor/SettingsStore.h"
#include "processor/SharedConstants.h"
#include "tuner/TunerTuning.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace veldra
{
namespace
{
    // One cache per setting: the product's cell, made from the store on first use. Keyed as
    // the store is, by the product and where the user data lives, so a test that moves the
    // roots reads the settings stored there instead of a cell made from the old folder.
    int& cell (const Product& product, std::map<std::string, std::unique_ptr<int>>& cache, std::mutex& mutex,
               const std::function<int()>& read)
    {
        const std::string key = std::string (product.id) + "\n" + veldra::paths::productBase().getFullPathName().toStdString();
        const std::lock_guard lock (mutex);
        auto& slot = cache[key];
        if (slot == nullptr)
            slot = std::make_unique<int> (read());
        return *slot;
    }

    // A number beyond an int (a hand-edited 1e10, or 1e999, which reads as infinity) converted
    // as it is is undefined, and came out as the lowest int, the far end from what was stored:
    // a finite one is held at the nearer end of an int and snaps as the number it is; one that
    // is not finite is the fallback.
    int storedInt (const Product& product, const juce::Identifier& key, int fallback)
    {
        const auto v = kestrune::appkit::SettingsStore::forProduct (product).getValue (key, fallback);
        if (v.isInt() || v.isBool())
            return (int) v;
        if (! v.isInt64() && ! v.isDouble())
            return fallback;
        const double d = (double) v;
        if (! std::isfinite (d))
            return fallback;
        return (int) std::clamp (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    }
} // namespace

int& tunerDisplay (const Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<int>> cache;
    return cell (product, cache, mutex, [&] { return tuning::storedDisplay (storedInt (product, shared::tuner_display, 0)); });
}

int& tunerReferenceHz (const Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<int>> cache;
    return cell (product, cache, mutex, [&] { return tuning::snapReference (storedInt (product, shared::tuner_reference_hz, 440)); });
}

int& tunerFloorDb (const Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<int>> cache;
    return cell (product, cache, mutex, [&] { return tuning::snapFloor (storedInt (product, shared::tuner_floor_db, -60)); });
}

int& tunerTuning (const Product& product)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<int>> cache;
    return cell (product, cache, mutex, [&] {
        const auto text = kestrune::appkit::SettingsStore::forProduct (product).getValue (shared::tuner_tuning, juce::String()).toString();
        return tuning::rowFor (text.toStdString(), product.isBass());
    });
}
} // namespace veldra
