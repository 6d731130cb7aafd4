// The factory device folder: the set list, the rig manifest and the captures it names.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FactoryFiles.h"
#include "rigs/CapturedBlock.h"
#include "rigs/DelayAlignment.h"
#include "rigs/DeviceLibrary.h"

namespace
{
namespace fs = std::filesystem;

std::vector<std::string> setList()
{
    std::ifstream in (quen::test::factoryDir() / "sets" / "QuenmarBass.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline (in, line);)
    {
        const auto b = line.find_first_not_of (" \t\r");
        if (b == std::string::npos || line[b] == '#')
            continue;
        names.push_back (line.substr (b, line.find_last_not_of (" \t\r") + 1 - b));
    }
    return names;
}

nlohmann::json rigManifest()
{
    std::ifstream in (quen::test::factoryDir() / "Quenmar Reference Preamp" / "rig.json");
    return nlohmann::json::parse (in);
}

// The device library as the product scans it, over an empty user folder of our own (the scan
// creates it, and nothing of the user's is read).
veldra::device::DeviceLibrary factoryLibrary()
{
    const fs::path devices = fs::temp_directory_path() / ("quen-factory-devices-" + std::to_string (::getpid()));
    fs::remove_all (devices);
    auto lib = veldra::device::DeviceLibrary::scan ({ quen::test::factoryDir(), devices, "QuenmarBass" });
    fs::remove_all (devices);
    return lib;
}

TEST (FactoryFolder, SetListNamesExistingEntriesWithTheRigFirst)
{
    const auto names = setList();
    ASSERT_FALSE (names.empty());
    EXPECT_EQ (names.front(), "Quenmar Reference Preamp");
    for (const auto& n : names)
        EXPECT_TRUE (fs::exists (quen::test::factoryDir() / n)) << n;
}

TEST (FactoryFolder, RigCarriesTheLineupKeyAndAGainKnobAcrossThreeCaptures)
{
    const auto rig = rigManifest();
    EXPECT_EQ (rig.at ("format"), "veldrarig");
    EXPECT_EQ (rig.at ("rig_id"), "quenmar-reference-preamp");
    const auto& stage = rig.at ("chain").at (0);
    EXPECT_EQ (stage.at ("kind"), "nam");
    EXPECT_EQ (stage.at ("slot"), "preamp");

    const auto& gain = stage.at ("controls").at (0);
    EXPECT_EQ (gain.at ("role"), "gain");
    EXPECT_EQ (gain.at ("sweep"), 10);
    std::set<std::string> values;
    for (const auto& v : gain.at ("values"))
        values.insert (v.get<std::string>());

    std::set<std::string> captured;
    for (const auto& f : stage.at ("files"))
    {
        const std::string file = f.at ("file");
        SCOPED_TRACE (file);
        EXPECT_TRUE (fs::is_regular_file (quen::test::factoryDir() / "Quenmar Reference Preamp" / file));
        const std::string at = f.at ("settings").at ("Gain");
        EXPECT_TRUE (values.count (at));
        captured.insert (at);
        // The trainer stores the held-out error-to-signal ratio of every capture.
        ASSERT_TRUE (f.at ("esr").is_number());
        EXPECT_GE (f.at ("esr").get<double>(), 0.0);
        EXPECT_LE (f.at ("esr").get<double>(), 0.01);
    }
    EXPECT_EQ (captured.size(), 3u);
    EXPECT_EQ (captured, values);
}
// What the product sees: the scan puts the factory rig first (so the parameter layout's
// default device, found by the lineup's key, is entry 0) and every factory entry is an amp.
TEST (FactoryFolder, DeviceScanListsTheFactoryRigFirst)
{
    using namespace veldra::device;
    const auto lib = factoryLibrary();
    ASSERT_EQ (lib.size(), setList().size());
    EXPECT_EQ (lib[0].rigId, "quenmar-reference-preamp");
    EXPECT_EQ (lib[0].displayName(), "Quenmar Reference Preamp");
    ASSERT_EQ (lib[0].manifest.chain.size(), 1u);
    EXPECT_EQ (lib[0].manifest.chain[0].captures.files.size(), 3u);
    for (const auto& f : lib[0].manifest.chain[0].captures.files)
        EXPECT_TRUE (f.esr.has_value() && *f.esr <= 0.01) << f.file;
    for (std::size_t i = 0; i < lib.size(); ++i)
    {
        SCOPED_TRACE (lib[i].displayName());
        EXPECT_TRUE (lib[i].factory);
        EXPECT_EQ (lib[i].gearKind, GearKind::Amp);
        if (i > 0)
        {
            EXPECT_NE (lib[i].rigId, "quenmar-reference-preamp");
        }
    }
}

// The rig states each capture's clean path so the plug-in need not fit the factory captures
// each time it selects the rig; what it states must be what the fit measures of the captures
// as they ship (a retrained capture with a stale manifest fails here).
TEST (FactoryFolder, RigStatesTheCleanPathItsCapturesMeasure)
{
    using namespace veldra::device;
    const auto lib = factoryLibrary();
    ASSERT_FALSE (lib.empty());
    const auto& stage = lib[0].manifest.chain.at (0);
    const veldra::core::CapturedBlock::FitAsk ask { std::make_shared<const DeviceLibrary::Pack> (lib[0]), stage.captures,
                                                    stage.inputDb, kestrune::rigplayer::buildAlignmentSpec (stage.captures) };
    const auto fits = veldra::core::CapturedBlock::fitOne (ask);
    const auto& stated = ask.spec.cleanMatchTable;
    ASSERT_EQ (stated.size(), stage.captures.files.size());
    for (const auto& f : stage.captures.files)
    {
        SCOPED_TRACE (f.file);
        ASSERT_TRUE (fits.count (f.file) && stated.count (f.file));
        const auto& fit = fits.at (f.file);
        const auto& says = stated.at (f.file);
        EXPECT_EQ (says.lagSamples, fit.lagSamples);
        EXPECT_EQ (says.invert, fit.invert);
        EXPECT_EQ (says.allpassHz[0], fit.allpassHz[0]);
        EXPECT_EQ (says.allpassHz[1], fit.allpassHz[1]);
        EXPECT_TRUE (fit.sampleRate == 48000.0 && says.sampleRate == 0.0);   // stated at the captures' own rate
    }
}
} // namespace
