#pragma once
// Rig fixtures for the rig player's message side: rig folders of tiny linear captures written
// to a temporary folder, a job pool whose jobs and posted calls the test runs by hand, and an
// audio loop that drives the player block by block.
#include "RigFixtures.h"
#include "rigs/CapturedBlock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace quen::test
{
// A linear capture of `taps` weights: `gain` at weight `delay` (the input that many samples
// back), the rest 0: a level change and a pure delay.
inline std::string linearCapture (float gain, int delay = 0, int taps = 16)
{
    std::string m = R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":)";
    m += std::to_string (taps);
    m += R"(,"bias":false},"weights":[)";
    for (int i = 0; i < taps; ++i)
    {
        if (i > 0)
            m += ',';
        m += i == delay ? std::to_string (gain) : std::string (1, '0');
    }
    m += "]}";
    return m;
}

struct RigCapture
{
    std::string file;
    std::string gain;          // value of the "Gain" control
    bool written = true;       // false: named by the manifest but missing from the folder
    float level = 0.5f;
    int delay = 0;
    double outputDb = 0.0;     // the file's "output_db" (left out when 0)
};

// Writes a rig folder with a swept "Gain" control over the given captures; returns its pack.
inline veldra::device::DeviceLibrary::Pack writeRig (const TempDir& dir, const std::string& name, const std::vector<RigCapture>& captures)
{
    std::string values, files;
    for (const auto& c : captures)
    {
        values += values.empty() ? "\"" : ",\"";
        values += c.gain;
        values += '"';
        files += files.empty() ? R"({"file":")" : R"(,{"file":")";
        files += c.file;
        files += R"(","settings":{"Gain":")";
        files += c.gain;
        files += "\"}";
        if (c.outputDb != 0.0)
            files += R"(,"output_db":)" + std::to_string (c.outputDb);
        files += "}";
        if (c.written)
            writeFile (dir / name / c.file, linearCapture (c.level, c.delay));
    }
    std::string manifest = R"({"format":"veldrarig","schema":1,"rig_id":")";
    manifest += name;
    manifest += R"(","name":")";
    manifest += name;
    manifest += R"(","chain":[{"kind":"nam","controls":[{"name":"Gain","role":"gain","values":[)";
    manifest += values;
    manifest += R"(],"sweep":10}],"files":[)";
    manifest += files;
    manifest += "]}]}";
    writeFile (dir / name / "rig.json", manifest);
    veldra::device::DeviceLibrary::Pack pack;
    pack.name = name;
    pack.file = dir / name;
    bool isRig = false;
    veldra::device::readManifest (pack.manifest, manifest, isRig);
    EXPECT_TRUE (isRig) << manifest;
    return pack;
}

// Jobs and posted calls wait until the test runs them.
class ScriptedPool final : public veldra::core::JobPool
{
public:
    void addJob (std::function<void()> job) override { jobs.push_back (std::move (job)); }
    void postToMessageThread (std::function<void()> call) override { calls.push_back (std::move (call)); }

    int runJobs()
    {
        int n = 0;
        while (! jobs.empty())
        {
            auto j = std::move (jobs.front());
            jobs.pop_front();
            j();
            ++n;
        }
        return n;
    }
    void runCalls()
    {
        while (! calls.empty())
        {
            auto c = std::move (calls.front());
            calls.pop_front();
            c();
        }
    }
    void runAll() { runJobs(); runCalls(); }

    std::deque<std::function<void()>> jobs, calls;
};
} // namespace quen::test
