// quenmar params [--json]: every host parameter of a fresh instance in layout order, with its
// kind, plain range, plain and normalised default, mid-travel value of a skewed range and
// choices. The knob defaults come from the device library found in the product's folders.
#include "Command.h"

#include "processor/ParameterLayout.h"
#include "processor/ParameterLayoutList.h"
#include "processor/Product.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
using nlohmann::ordered_json;

const char* kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr) return "switch";
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return "choice";
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return "integer";
    return "float";
}

// A float as the shortest decimal that reads back to it (0.1f prints as 0.1, not 0.100000001).
double shortest (float v)
{
    char text[32];
    auto end = std::to_chars (text, text + sizeof (text) - 1, v).ptr;
    *end = '\0';
    return std::strtod (text, nullptr);
}

int run (quen::cli::Args& args)
{
    const bool json = args.flag ("--json");
    args.finish();

    const auto& product = veldra::quen::product();
    // The plug-in's scan, except that a missing "Devices" folder is not created by a listing.
    const auto roots = veldra::deviceScanRoots (product.id);
    std::vector<veldra::device::DeviceLibrary::Pack> entries;
    veldra::device::DeviceLibrary::scanFolder (entries, veldra::device::GearKind::Any, roots.factoryFolder, roots.devicesFolder,
                                               veldra::device::DeviceLibrary::readSetList (roots.factoryFolder, roots.productKey));
    veldra::ParameterLayoutList list (veldra::productParameterLayout (veldra::device::DeviceLibrary (std::move (entries))));

    ordered_json rows = ordered_json::array();
    for (auto* parameter : list.parameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (p == nullptr)
            continue;
        const auto& range = p->getNormalisableRange();
        ordered_json row { { "id", p->getParameterID().toStdString() }, { "name", p->getName (256).toStdString() },
                           { "type", kindOf (p) }, { "min", shortest (range.start) }, { "max", shortest (range.end) },
                           { "step", shortest (range.interval) }, { "default", shortest (range.snapToLegalValue (range.convertFrom0to1 (p->getDefaultValue()))) },
                           { "normalisedDefault", shortest (p->getDefaultValue()) } };
        // The stored skew is a float, so the mid-travel value is good to about six digits.
        char centre[32];
        std::snprintf (centre, sizeof (centre), "%.6g", double (range.convertFrom0to1 (0.5f)));
        row["skewCentre"] = range.skew != 1.0f ? ordered_json (std::strtod (centre, nullptr)) : ordered_json();
        ordered_json choices = ordered_json::array();
        if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (p))
            for (auto& text : c->choices)
                choices.push_back (text.toStdString());
        row["choices"] = choices;
        rows.push_back (row);
    }

    if (json)
    {
        std::cout << rows.dump (2) << "\n";
        return 0;
    }
    std::printf ("%-4s %-22s %-22s %-8s %10s %10s %10s %9s %10s  %s\n", "#", "ID", "NAME", "TYPE", "MIN", "MAX", "DEFAULT",
                 "NORM", "CENTRE", "CHOICES");
    int n = 0;
    for (auto& row : rows)
    {
        std::string choices;
        for (auto& c : row["choices"])
            choices += (choices.empty() ? "" : ", ") + c.get<std::string>();
        const std::string centre = row["skewCentre"].is_null() ? "-" : juce::String (row["skewCentre"].get<double>()).toStdString();
        std::printf ("%-4d %-22s %-22s %-8s %10.7g %10.7g %10.7g %9.6f %10s  %s\n", ++n, row["id"].get<std::string>().c_str(),
                     row["name"].get<std::string>().c_str(), row["type"].get<std::string>().c_str(), row["min"].get<double>(),
                     row["max"].get<double>(), row["default"].get<double>(), row["normalisedDefault"].get<double>(),
                     centre.c_str(), choices.c_str());
    }
    return 0;
}

const quen::cli::Registration reg { "params", "params [--json]", run };
} // namespace
