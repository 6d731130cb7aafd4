// The VST3 component's state as a host hands it back from a project: the bytes the component
// saved, and the same bytes with their trailing size field crafted, restore or are refused
// without reading past what the host gave; and the controller, connected as a host connects
// it, shows the restored values and reads what a user types into its value fields.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;

// A host's memory stream over a buffer it owns.
class Stream final : public IBStream
{
public:
    std::vector<char> bytes;
    const char* data = nullptr;   // when set, read from here instead of `bytes`
    int64 size = 0, at = 0;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API read (void* buffer, int32 n, int32* got) override
    {
        const auto* from = data != nullptr ? data : bytes.data();
        const int64 end = data != nullptr ? size : (int64) bytes.size();
        const auto count = (int32) std::max<int64> (0, std::min<int64> (n, end - at));
        std::memcpy (buffer, from + at, (size_t) count);
        at += count;
        if (got != nullptr)
            *got = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 n, int32* put) override
    {
        bytes.insert (bytes.end(), static_cast<char*> (buffer), static_cast<char*> (buffer) + n);
        if (put != nullptr)
            *put = n;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        at = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? at + pos : (data != nullptr ? size : (int64) bytes.size()) + pos;
        if (result != nullptr)
            *result = at;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = at;
        return kResultOk;
    }
};

struct Module
{
    void* handle = dlopen (QUEN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;

    Module()
    {
        if (handle == nullptr)
            return;
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto get = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || get == nullptr || ! entry (handle) || (factory = get()) == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo c;
            if (factory->getClassInfo (i, &c) == kResultOk && std::string (c.category) == "Audio Module Class")
            {
                void* obj = nullptr;
                if (factory->createInstance (c.cid, Vst::IComponent_iid, &obj) == kResultOk)
                    component = static_cast<Vst::IComponent*> (obj);
            }
        }
        if (component != nullptr && component->initialize (nullptr) != kResultOk)
            component = nullptr;
    }
    ~Module()
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (auto exit = handle != nullptr ? reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")) : nullptr)
            exit();
    }
};

// The module's component and its edit controller, connected both ways as a host connects them.
struct Connected : Module
{
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

    Connected()
    {
        TUID cid;
        void* obj = nullptr;
        if (component == nullptr || component->getControllerClassId (cid) != kResultOk
            || factory->createInstance (cid, Vst::IEditController_iid, &obj) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*> (obj);
        if (controller->initialize (nullptr) != kResultOk
            || component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint)) != kResultOk
            || controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint)) != kResultOk)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    ~Connected()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
    }

    // The controller's parameter ids by title.
    std::map<std::string, Vst::ParamID> ids() const
    {
        std::map<std::string, Vst::ParamID> found;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) != kResultOk)
                continue;
            std::string title;
            for (const auto* c = info.title; *c != 0; ++c)
                title += static_cast<char> (*c);
            found[title] = info.id;
        }
        return found;
    }

    std::string text (Vst::ParamID id, Vst::ParamValue v) const
    {
        Vst::String128 t {};
        controller->getParamStringByValue (id, v, t);
        std::string out;
        for (const auto* c = t; *c != 0; ++c)
            out += static_cast<char> (*c);
        return out;
    }

    Vst::ParamValue valueFor (Vst::ParamID id, const std::string& typed) const
    {
        Vst::String128 t {};
        for (size_t k = 0; k < typed.size() && k < 127; ++k)
            t[k] = static_cast<Vst::TChar> (static_cast<unsigned char> (typed[k]));
        Vst::ParamValue v = -1.0;
        controller->getParamValueByString (id, t, v);
        return v;
    }
};

// A project's restore, as a host makes it (the component's setState, then the controller's
// setComponentState), leaves the controller showing the restored values, not the ones set
// since the save; and typed text the controller converts is a value in range that reads back
// as its own text, or keeps the parameter's value when it names none.
TEST (Vst3State, TheControllerShowsTheRestoredValuesAndConvertsTypedText)
{
    Connected m;
    ASSERT_NE (m.controllerPoint, nullptr);
    const auto ids = m.ids();
    struct Saved { const char* title; double saved, later; };
    const Saved values[] = { { "Input Trim", 0.75, 0.25 }, { "Gain", 0.3, 0.9 }, { "Stereo Mode", 1.0, 0.0 }, { "Gate", 1.0, 0.0 },
                             { "Cab HPF Slope", 0.75, 0.25 } };
    for (const auto& v : values)
    {
        ASSERT_EQ (ids.count (v.title), 1u) << v.title;
        m.controller->setParamNormalized (ids.at (v.title), v.saved);
    }
    Stream saved;
    ASSERT_EQ (m.component->getState (&saved), kResultOk);
    for (const auto& v : values)
        m.controller->setParamNormalized (ids.at (v.title), v.later);

    saved.at = 0;
    ASSERT_EQ (m.component->setState (&saved), kResultTrue);
    saved.at = 0;
    m.controller->setComponentState (&saved);
    for (const auto& v : values)
        EXPECT_NEAR (m.controller->getParamNormalized (ids.at (v.title)), v.saved, 1e-6) << v.title;

    const auto trim = ids.at ("Input Trim");
    struct Typed { const char* text; double expected; };
    for (const auto& t : { Typed { "nan", 0.75 }, Typed { "junk", 0.75 }, Typed { "", 0.75 }, Typed { "-6,0 dB", 0.375 },
                           Typed { "1e40", 1.0 }, Typed { "-12", 0.25 } })
    {
        const auto v = m.valueFor (trim, t.text);
        ASSERT_TRUE (v >= 0.0 && v <= 1.0) << "'" << t.text << "' gave " << v;
        EXPECT_NEAR (v, t.expected, 1e-6) << "'" << t.text << "'";
        EXPECT_EQ (m.text (trim, m.valueFor (trim, m.text (trim, v))), m.text (trim, v)) << "'" << t.text << "'";
    }
}

// The component's saved state ends with the framework's own section: an eight-byte size and a
// fifteen-character name. A project whose size field is crafted makes the framework's wrapper
// hand the processor a byte count far beyond the data; the bytes are placed right before an
// unmapped page, so a read past them faults.
TEST (Vst3State, AProjectWithACraftedSectionSizeRestoresWithoutReadingPastItsBytes)
{
    Module m;
    ASSERT_NE (m.component, nullptr);
    Stream saved;
    ASSERT_EQ (m.component->getState (&saved), kResultOk);
    const auto length = saved.bytes.size();
    ASSERT_GT (length, 31u);
    ASSERT_EQ (std::string (saved.bytes.end() - 15, saved.bytes.end()), "JUCEPrivateData");

    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t span = (length + page - 1) / page * page;
    auto* region = static_cast<char*> (mmap (nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (region, MAP_FAILED);
    ASSERT_EQ (mprotect (region + span, page, PROT_NONE), 0);
    char* bytes = region + span - length;

    struct Case
    {
        const char* what;
        std::uint64_t extra;   // what the wrapper's sum leaves beyond the data
    };
    for (const auto& c : { Case { "a megabyte", 1u << 20 }, Case { "a page", page }, Case { "one byte", 1 },
                           Case { "a count past 2^31, negative as the processor gets it", std::uint64_t (1) << 31 } })
    {
        std::memcpy (bytes, saved.bytes.data(), length);
        // The wrapper takes size - field - 31 as the processor's part: this field leaves
        // length + extra.
        const std::uint64_t field = (std::uint64_t) 0 - 31 - c.extra;
        std::memcpy (bytes + length - 23, &field, 8);
        Stream host;
        host.data = bytes;
        host.size = (int64) length;
        EXPECT_EQ (m.component->setState (&host), kResultTrue) << c.what;
        Stream again;
        ASSERT_EQ (m.component->getState (&again), kResultOk) << c.what;
        EXPECT_EQ (again.bytes, saved.bytes) << c.what << ": the restored state saves as the one it was made from";
    }
    munmap (region, span + page);
}

// Bytes a host hands back are any bytes: the component's saved state mutated (bytes changed and
// flipped, inserted and cut, the tail cut off, a splice of itself, a size-like word set huge)
// restores or is refused, each placed before an unmapped page, within a second and a gigabyte
// of address space more than the process had; the original then restores as it was saved.
// QUEN_FUZZ_SECONDS bounds the loop (default 2).
TEST (Vst3State, MutatedProjectsRestoreOrAreRefusedWithinBounds)
{
    Module m;
    ASSERT_NE (m.component, nullptr);
    Stream saved;
    ASSERT_EQ (m.component->getState (&saved), kResultOk);
    const std::vector<char> seed = saved.bytes;

    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &before), 0);
    std::size_t mapped = 0;
    {
        std::ifstream statm ("/proc/self/statm");
        statm >> mapped;
        mapped *= (std::size_t) sysconf (_SC_PAGESIZE);
    }
    rlimit bound = before;
    bound.rlim_cur = std::min<rlim_t> (before.rlim_max, (rlim_t) (mapped + (std::size_t (1) << 30)));
    ASSERT_EQ (setrlimit (RLIMIT_AS, &bound), 0);

    const double seconds = quen::test::fuzzSeconds();
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    quen::test::FuzzPick pick (quen::test::fuzzSeed (8086));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int runs = 0;
    while (runs < 40 || std::chrono::steady_clock::now() < end)
    {
        std::vector<char> b = seed;
        for (int edits = 1 + (int) pick (4); edits-- > 0;)
        {
            const size_t at = pick (b.size() + 1);
            switch (pick (7))
            {
                case 0: if (! b.empty()) b[pick (b.size())] = (char) pick (256); break;
                case 1: if (! b.empty()) b[pick (b.size())] ^= (char) (1 << pick (8)); break;
                case 2: b.insert (b.begin() + (std::ptrdiff_t) at, (char) pick (256)); break;
                case 3: if (at < b.size()) b.erase (b.begin() + (std::ptrdiff_t) at, b.begin() + (std::ptrdiff_t) std::min (b.size(), at + 1 + pick (64))); break;
                case 4: b.resize (at); break;
                case 5: { const size_t from = pick (seed.size()); const size_t n = std::min (seed.size() - from, 1 + pick (512));
                          b.insert (b.begin() + (std::ptrdiff_t) at, seed.begin() + (std::ptrdiff_t) from, seed.begin() + (std::ptrdiff_t) (from + n)); break; }
                default:
                    if (b.size() >= 8)
                    {
                        const std::uint64_t huge[] = { 0xFFFFFFFFull, 0x7FFFFFFFull, 0x80000000ull, ~0ull, 1ull << 40 };
                        std::memcpy (b.data() + pick (b.size() - 7), &huge[pick (5)], pick (2) == 0 ? 4 : 8);
                    }
            }
        }
        const size_t span = (b.size() + page - 1) / page * page + page;
        auto* region = static_cast<char*> (mmap (nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE (region, MAP_FAILED);
        ASSERT_EQ (mprotect (region + span, page, PROT_NONE), 0);
        char* bytes = region + span - b.size();
        std::memcpy (bytes, b.data(), b.size());
        Stream host;
        host.data = bytes;
        host.size = (int64) b.size();
        const auto started = std::chrono::steady_clock::now();
        m.component->setState (&host);
        const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        munmap (region, span + page);
        ASSERT_LT (took, 1.0) << "run " << runs << ", " << b.size() << " bytes";
        Stream again;
        ASSERT_EQ (m.component->getState (&again), kResultOk) << "run " << runs;
        ++runs;
    }
    setrlimit (RLIMIT_AS, &before);
    RecordProperty ("runs", runs);
    saved.at = 0;
    ASSERT_EQ (m.component->setState (&saved), kResultTrue);
    Stream again;
    ASSERT_EQ (m.component->getState (&again), kResultOk);
    EXPECT_EQ (again.bytes, seed);
}
} // namespace
