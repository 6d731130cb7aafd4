// quenmar devices [--factory DIR] [--user DIR] [--json]: the device library as the scan orders
// it. Without options the product's own factory folder and "Devices" folder are scanned; a
// listing never creates a missing folder.
#include "Command.h"

#include "processor/ParameterLayout.h"
#include "processor/Product.h"
#include "rigs/DeviceLibrary.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace
{
using namespace veldra::device;
using nlohmann::ordered_json;

const char* entryKind (const DeviceLibrary::Pack& p) { return p.loose ? "capture" : p.zipped ? "rig archive" : "rig folder"; }

int run (quen::cli::Args& args)
{
    const auto factory = args.option ("--factory");
    const auto user = args.option ("--user");
    const bool json = args.flag ("--json");
    args.finish();

    auto roots = veldra::deviceScanRoots (veldra::quen::product().id);
    for (auto [given, root] : { std::pair { &factory, &roots.factoryFolder }, std::pair { &user, &roots.devicesFolder } })
        if (*given)
        {
            std::error_code ec;
            if (! std::filesystem::is_directory (**given, ec))
                throw quen::cli::InputError ("no such folder: " + **given);
            *root = **given;
        }

    std::vector<DeviceLibrary::Pack> entries;
    DeviceLibrary::scanFolder (entries, GearKind::Any, roots.factoryFolder, roots.devicesFolder,
                               DeviceLibrary::readSetList (roots.factoryFolder, roots.productKey));

    if (json)
    {
        ordered_json rows = ordered_json::array();
        for (auto& p : entries)
            rows.push_back ({ { "name", p.displayName() }, { "title", p.title }, { "kind", entryKind (p) },
                              { "toneType", toneTypeName (p.toneType) }, { "gearKind", gearKindName (p.gearKind) },
                              { "folders", p.folders }, { "rigId", p.rigId }, { "factory", p.factory },
                              { "file", p.file.string() } });
        // Names and folders are the file system's bytes, which need not be UTF-8: such a byte
        // shows as U+FFFD, as the text listing's terminal would show it.
        std::cout << rows.dump (2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
        return 0;
    }
    std::printf ("%-4s %-28s %-24s %-12s %-7s %-6s %-20s %s\n", "#", "NAME", "TITLE", "KIND", "TONE", "GEAR", "FOLDERS", "RIG ID");
    int n = 0;
    for (auto& p : entries)
    {
        std::string folders;
        for (auto& f : p.folders)
            folders += (folders.empty() ? "" : "/") + f;
        std::printf ("%-4d %-28s %-24s %-12s %-7s %-6s %-20s %s\n", n++, p.displayName().c_str(), p.title.c_str(), entryKind (p),
                     toneTypeName (p.toneType), gearKindName (p.gearKind), folders.empty() ? "-" : folders.c_str(),
                     p.rigId.empty() ? "-" : p.rigId.c_str());
    }
    if (entries.empty())
        std::printf ("(no devices in %s or %s)\n", roots.factoryFolder.string().c_str(), roots.devicesFolder.string().c_str());
    return 0;
}

const quen::cli::Registration reg { "devices", "devices [--factory DIR] [--user DIR] [--json]", run };
} // namespace
