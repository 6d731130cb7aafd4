// The VST3 module as a VST3 host sees it: dlopen, ModuleEntry, the factory and its classes.
#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace
{
using GetFactory = Steinberg::IPluginFactory* (*)();
using ModuleEntryFn = bool (*) (void*);
using ModuleExitFn = bool (*)();

TEST (Vst3Module, FactoryListsTheProcessorAndItsController)
{
    // RTLD_NOW resolves the module's undefined functions at load, so a missing one fails here with
    // dlerror's text instead of at a later call.
    void* module = dlopen (QUEN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    auto entry = reinterpret_cast<ModuleEntryFn> (dlsym (module, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitFn> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    // The module is initialised with its own dlopen handle before the factory is asked for.
    ASSERT_TRUE (entry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Tamblewick");

    std::vector<std::string> categories;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo c;
        ASSERT_EQ (factory->getClassInfo (i, &c), Steinberg::kResultOk);
        // Both classes carry the same name, so only the category tells them apart.
        EXPECT_STREQ (c.name, "Quenmar Bass");
        categories.emplace_back (c.category);
    }
    // Comparing whole vectors checks the count and the order too: the processor comes first, then
    // its controller.
    EXPECT_EQ (categories, (std::vector<std::string> { "Audio Module Class", "Component Controller Class" }));

    // Teardown mirrors setup: the factory's code lives in the module, so it is released before
    // ModuleExit, and the library is unloaded last.
    factory->release();
    EXPECT_TRUE (exit());
    dlclose (module);
}
} // namespace
