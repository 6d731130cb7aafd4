// The scene driver's CPU side: the rock and the ten structure meshes made together (target 5 ms)
// beside writing the same number of floats, the 1672 × 941 dashboard through the scene art's
// loader beside libwebp decoding the same bytes straight from memory, and the driver's step with
// the level detector beside the world's step alone.
#include "../../tests/quen/SceneFixtures.h"
#include "../dsp/BenchRatios.h"

#include "quen/QuenDrive.h"
#include "quen/QuenWorld.h"
#include "quen/SceneArt.h"

#include <webp/decode.h>

#include <memory>

namespace
{
using veldra::quen::QuenWorld;

void meshes (benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (QuenWorld::rockMesh (false));
        benchmark::DoNotOptimize (QuenWorld::rockMesh (true));
        benchmark::DoNotOptimize (QuenWorld::structureMeshes());
    }
    state.SetLabel ("target 5 ms");
}

void sameFloats (benchmark::State& state)
{
    // Counted before the timed loop, so making the meshes adds nothing to the baseline's time.
    std::size_t n = QuenWorld::rockMesh (false).size() + QuenWorld::rockMesh (true).size();
    for (const auto& k : QuenWorld::structureMeshes())
        n += k.size();
    for (auto _ : state)
    {
        // A new vector on every pass, with no reserve, so its regrowth and copying are part of the
        // timed cost.
        std::vector<float> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back (float (i));
        benchmark::DoNotOptimize (v.data());
    }
}

const quen::test::TempFolder& dashboardFolder()
{
    // Written on the first call and held until the process exits, so the file is there for every
    // run of the loader benchmark.
    static const quen::test::TempFolder dir = [] {
        quen::test::TempFolder d;
        d.write ("dashboard.webp", quen::test::dashboardWebp());
        return d;
    }();
    return dir;
}

void loader (benchmark::State& state)
{
    const auto art = veldra::quen::makeSceneArt (veldra::worlds::directoryFiles (dashboardFolder().path));
    for (auto _ : state)
        benchmark::DoNotOptimize (art.dashboard().rgba.data());
}

void webpStraight (benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = quen::test::dashboardWebp();
    for (auto _ : state)
    {
        int w = 0, h = 0;
        // libwebp allocates the pixels and the caller owns them, so each pass pays for the
        // allocation and for WebPFree too; without that call every pass would leak a decoded
        // image.
        std::uint8_t* p = WebPDecodeRGBA (bytes.data(), bytes.size(), &w, &h);
        benchmark::DoNotOptimize (p);
        WebPFree (p);
    }
}

std::unique_ptr<veldra::quen::QuenDrive> litDrive()
{
    // Built once and copied into every new drive, so both step benchmarks start from the same
    // world and the build stays outside their loops.
    static const std::unique_ptr<QuenWorld> built = [] {
        auto w = std::make_unique<QuenWorld>();
        w->build();
        return w;
    }();
    auto d = std::make_unique<veldra::quen::QuenDrive> (veldra::quen::SceneArt {});
    d->world = *built;
    d->setLit (true);
    return d;
}

void driverStep (benchmark::State& state)
{
    auto d = litDrive();
    int i = 0;
    for (auto _ : state)
    {
        // i restarts at 0 with each new drive: steps 0, 30 and 60 hear 0.5 and those between hear
        // 0.001, which at 1/60 s a step is one loud input every half second of simulated time.
        d->hear ({ (i++ % 30) == 0 ? 0.5f : 0.001f, 1 });
        d->step (1.0 / 60);
    }
}

void worldStep (benchmark::State& state)
{
    auto d = litDrive();
    // Steps the drive's world directly, so neither hear() nor the drive's own step is in this
    // figure.
    for (auto _ : state)
        d->world.step (1.0 / 60);
}

// The two names of a pair share the part after the slash, and their time unit.
BENCHMARK (meshes)->Name ("ours/meshes")->Unit (benchmark::kMillisecond);
BENCHMARK (sameFloats)->Name ("float_stream/meshes")->Unit (benchmark::kMillisecond);
BENCHMARK (loader)->Name ("ours/dashboard_decode")->Unit (benchmark::kMillisecond);
BENCHMARK (webpStraight)->Name ("libwebp_in_memory/dashboard_decode")->Unit (benchmark::kMillisecond);
BENCHMARK (driverStep)->Name ("ours/step")->Unit (benchmark::kMicrosecond);
BENCHMARK (worldStep)->Name ("world_step_alone/step")->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
