#pragma once
// Runs a face benchmark as an application, so that the framework takes X errors as a desktop app
// does (a bare X server has no window manager and lacks some of the atoms a window asks for):
// inside the application's initialise, `before` (with the framework initialised), then the
// registered benchmarks, then `after`; the process exits 0.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace veldra::quen::bench
{
class BenchApp final : public juce::JUCEApplicationBase
{
public:
    inline static const char* name = "bench_quen_face";
    inline static int argCount = 0;
    inline static char** args = nullptr;
    inline static std::function<void()> before, after;

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String&) override
    {
        if (before)
            before();
        benchmark::Initialize (&argCount, args);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (after)
            after();
        setApplicationReturnValue (0);
        quit();
    }
    void shutdown() override {}
};

inline int runBenchApp (int argc, char** argv, const char* appName, std::function<void()> before, std::function<void()> after)
{
    BenchApp::name = appName;
    BenchApp::argCount = argc;
    BenchApp::args = argv;
    BenchApp::before = std::move (before);
    BenchApp::after = std::move (after);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new BenchApp(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
} // namespace veldra::quen::bench
