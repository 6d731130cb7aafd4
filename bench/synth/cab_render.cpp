// Cabinet synthesis, wall time with a fresh renderer per run (no memo): the 8x10 stack (eight
// drivers, one microphone), the 6x10 wall and the two-microphone 4x12 guitar cabinet, full and
// preview, on one and on four bin threads; a repeat request that hits both memo slots (EQ and
// WAV only); and the model evaluated plainly (every capsule geometry and room image worked out
// again per bin, one thread) beside the prepared evaluation, per cone point x bin x image; and the
// stack's four thread ranges timed alone, for the bound they put on the four-thread speed-up,
// beside the four contiguous ranges of the plain split. Then the stack's goal, its full render at
// four threads and the speed-up over one (both timed in turn, round by round, so load and clock
// drift reach both alike), printed beside the limit, with the bytes compared across one to four
// threads; and its anatomy: a one-thread and a four-thread render taken apart in each round
// (set-up, bins, transform back, each thread's speed on its core), with the bound the serial
// share puts on the speed-up and the bound the cores' speeds put on it, beside the speed-up; and
// each core's speed on the same bins, held to it.
//
//   build/release/bench/synth/bench_synth_cab_render
#include "synth/BinModel.h"
#include "synth/CabImpulse.h"
#include "synth/CabRender.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"
#include "synth/RenderRoutines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <future>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace cabir::synth;

cabir::State cabinet (int kind, const std::string& file)
{
    return cabir::readState (cabir::builtInCabinetFile (kind, file)).state;
}

const cabir::State& stack() { static const auto s = cabinet (1, "rock-03-8x10-stack.toml"); return s; }
const cabir::State& wall() { static const auto s = cabinet (1, "rock-09-6x10-wall.toml"); return s; }
const cabir::State& guitar() { static const auto s = cabinet (2, "top12-01-4x12-selfish-gene.toml"); return s; }

void synthesise (benchmark::State& state, const cabir::State& choice, bool preview)
{
    const int threads = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        PairRenderer fresh;
        benchmark::DoNotOptimize (synthesiseCab (fresh, choice, preview, { threads, {} }).wav.data());
    }
    state.SetLabel (std::to_string (threads) + (threads == 1 ? " thread" : " threads"));
}

void stackFull (benchmark::State& s) { synthesise (s, stack(), false); }
void stackPreview (benchmark::State& s) { synthesise (s, stack(), true); }
void wallFull (benchmark::State& s) { synthesise (s, wall(), false); }
void guitarFull (benchmark::State& s) { synthesise (s, guitar(), false); }

// Both memo slots hit: the equaliser and the WAV are all the work left.
void memoHit (benchmark::State& state)
{
    PairRenderer renderer;
    auto choice = guitar();
    synthesiseCab (renderer, choice, false);
    choice.eq.on = true;
    for (auto _ : state)
    {
        choice.eq.bells[0].db = choice.eq.bells[0].db == 3.0 ? -3.0 : 3.0;
        benchmark::DoNotOptimize (synthesiseCab (renderer, choice, false).wav.data());
    }
}

// Every bin of the stack's full render on one thread, prepared or plain; the counter is the
// time per cone point x bin x image.
template <bool plain>
void model (benchmark::State& state)
{
    const auto& choice = stack();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    const auto ctx = prepareContext (cab, n);
    for (auto _ : state)
        for (std::size_t k = 1; k <= n / 2; ++k)
            benchmark::DoNotOptimize (plain ? binResponsePlain (ctx, k) : binResponse (ctx, k));
    const double units = static_cast<double> (cab.drivers.size() * conePointCount * (n / 2) * static_cast<std::size_t> (ctx.imageCount));
    state.counters["per_point_bin_image"] = benchmark::Counter (units * static_cast<double> (state.iterations()),
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The stack's bins in the four ranges the render's threads take, each timed alone on one thread
// (its CPU time, best of three): the slowest range bounds the four-thread render, and the sum over
// the slowest is the most the four threads can gain over one. Beside them, the four contiguous
// ranges of the plain split, whose low range carries nearly all the bins between 1 kHz and the
// capsule's off-axis corner, whose gains each need a power.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

void ranges (benchmark::State& state)
{
    const auto& choice = stack();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    const auto ctx = prepareContext (cab, n);
    const std::size_t bins = n / 2 + 1, chunk = (bins + 2) / 4;
    const auto dealt = dealtBins (n / 2, 4);
    std::vector<std::uint32_t> contiguous (bins);
    for (std::size_t k = 0; k < bins; ++k)
        contiguous[k] = static_cast<std::uint32_t> (k);
    double best[2][4] = { { 1e9, 1e9, 1e9, 1e9 }, { 1e9, 1e9, 1e9, 1e9 } };
    for (auto _ : state)
        for (int round = 0; round < 3; ++round)
            for (int split = 0; split < 2; ++split)
                for (std::size_t r = 0; r < 4; ++r)
                {
                    const auto& order = split == 0 ? dealt : contiguous;
                    const double start = threadSeconds();
                    for (std::size_t k = r * chunk + 1; k < std::min ((r + 1) * chunk + 1, bins); ++k)
                        benchmark::DoNotOptimize (binResponse (ctx, order[k]));
                    best[split][r] = std::min (best[split][r], threadSeconds() - start);
                }
    for (int split = 0; split < 2; ++split)
    {
        const double* b = best[split];
        const std::string name = split == 0 ? "dealt" : "contiguous";
        for (int r = 0; r < 4; ++r)
            state.counters[name + "_range" + std::to_string (r) + "_ms"] = b[r] * 1e3;
        state.counters[name + "_speedup_bound"] = (b[0] + b[1] + b[2] + b[3]) / *std::max_element (b, b + 4);
    }
}

double wallSeconds() { return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The clock this core runs at, in GHz: a chain of dependent adds, one per cycle, timed on the
// thread's CPU clock (so time the scheduler gave to others does not count). The machine here is
// a virtual one whose frequency is neither readable nor counted, so this is the way to see it.
double coreGHz()
{
    constexpr std::uint64_t rounds = 2'000'000;   // 16 adds each
    std::uint64_t x = 1;
    const double start = threadSeconds();
    for (std::uint64_t i = 0; i < rounds; ++i)
        asm volatile ("add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
                      "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0"
                      : "+r"(x));
    return 16.0 * static_cast<double> (rounds) / (threadSeconds() - start) * 1e-9;
}

// The clock of one core working alone and of the slowest of four working at once: a processor
// that boosts a lone core more caps the four-thread speed-up at 4 x four / alone.
std::pair<double, double> clockAloneAndByFour()
{
    const double alone = coreGHz();
    std::array<double, 4> each {};
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < 4; ++i)
        others.emplace_back ([&each, i] { each[i] = coreGHz(); });
    each[0] = coreGHz();
    for (auto& t : others)
        t.join();
    return { alone, *std::min_element (each.begin(), each.end()) };
}

// The full render at four threads against the limit of 100 ms and a speed-up of 3.5 over one
// thread, each round timing one thread and then four; and whether the bytes are the same at one,
// two, three and four threads.
void stackGoal (benchmark::State& state)
{
    std::vector<double> one, four, ghz, alone, byFour;
    bool same = true;
    for (auto _ : state)
        for (int round = 0; round < 12; ++round)
        {
            const auto [a, b] = clockAloneAndByFour();
            alone.push_back (a);
            byFour.push_back (b);
            for (const int threads : { 1, 4 })
            {
                ghz.push_back (coreGHz());
                PairRenderer fresh;
                const double start = wallSeconds();
                const auto wav = synthesiseCab (fresh, stack(), false, { threads, {} }).wav;
                (threads == 1 ? one : four).push_back (wallSeconds() - start);
                benchmark::DoNotOptimize (wav.data());
            }
            if (round == 0)
            {
                std::vector<std::uint8_t> first;
                for (int threads = 1; threads <= 4; ++threads)
                {
                    PairRenderer fresh;
                    const auto wav = synthesiseCab (fresh, stack(), false, { threads, {} }).wav;
                    same = same && (threads == 1 || wav == first);
                    first = threads == 1 ? wav : first;
                }
            }
        }
    state.counters["four_median_ms"] = 1e3 * median (four);
    state.counters["four_best_ms"] = 1e3 * *std::min_element (four.begin(), four.end());
    state.counters["four_worst_ms"] = 1e3 * *std::max_element (four.begin(), four.end());
    state.counters["limit_ms"] = 100.0;
    state.counters["speedup_median"] = median (one) / median (four);
    state.counters["speedup_limit"] = 3.5;
    state.counters["one_median_ms"] = 1e3 * median (one);
    state.counters["ghz_alone"] = median (alone);
    state.counters["ghz_by_four"] = median (byFour);
    state.counters["ghz_min"] = *std::min_element (ghz.begin(), ghz.end());
    state.counters["ghz_max"] = *std::max_element (ghz.begin(), ghz.end());
    state.counters["same_bytes_1_to_4"] = same ? 1.0 : 0.0;
}

// The stack's render taken apart, a one-thread and a four-thread render in each round, their
// steps as render takes them: the set-up (the cabinet built, its context prepared by jobs on the
// bin threads), the bins, the transform back and the WAV. Every block of eight bins of the
// one-thread render is timed on its CPU clock, so what each thread of the four-thread render did
// is known in the one thread's time,
// and each thread's speed is that over its own CPU time: 1 is the one-thread render's core, and
// the four speeds summed are what four threads of this machine can do at the time. Printed:
//   amdahl_bound     4 threads on four cores each as fast as the one, from the serial share
//                    (set-up and transform back) of the one-thread render;
//   capacity         the four speeds summed: below 4 where the machine gives a thread less of a
//                    core (the clock by four, in stackGoal, and a core shared by the host);
//   expected         the speed-up these two give where no thread leaves its core: the one
//                    thread's set-up, bins' CPU and transform back over the four threads' set-up,
//                    the same bins' CPU at that capacity and transform back; beside the measured
//                    speed-up, the rest is the threads' time off their cores (off_cpu_ms, the
//                    most of any thread; a loaded machine's) and the spread of their ends.
// Also start_ms, how long three new threads take to run (timed apart, after each round), and
// jobs_elsewhere, how many of the set-up jobs a thread other than the caller took. Medians over
// the rounds, the slowest round's, and the best speed-up with its capacity; the label names the
// slowest round's cores with their speeds.
struct ThreadStamp
{
    int cpu = -1;
    double binsFrom = 0, binsTo = 0, cpuFrom = 0, cpuTo = 0, work = 0;
};

struct Taken
{
    double setup = 0, bins = 0, tail = 0, total = 0;
    int jobsElsewhere = 0;   // set-up jobs a thread other than the caller ran
    std::array<ThreadStamp, 4> threads {};
};

// One render of the stack on `threads` threads, stamped; `cost` per block of eight bins in the
// one-thread render's CPU time, written when threads is 1 and read otherwise.
Taken takeApart (int threads, std::vector<double>& cost)
{
    Taken t;
    const auto& choice = stack();
    const double begin = wallSeconds();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    BinContext ctx;
    auto jobs = contextJobs (ctx, cab, n);
    const auto order = dealtBins (n / 2, static_cast<std::size_t> (threads));
    cost.resize (n / 16 + 1);

    static std::atomic<int> roundNumber { 0 };
    const int thisRound = ++roundNumber;
    thread_local int slot = -1, slotRound = -1;
    std::atomic<int> threadsSeen { 0 };
    const auto caller = std::this_thread::get_id();
    auto mine = [&]() -> ThreadStamp& {
        if (slotRound != thisRound)
        {
            slotRound = thisRound;
            slot = std::this_thread::get_id() == caller ? 0 : ++threadsSeen;
            t.threads[(std::size_t) slot].cpu = sched_getcpu();
        }
        return t.threads[(std::size_t) slot];
    };
    std::atomic<int> elsewhere { 0 };
    for (auto& job : jobs)
        job = [&, inner = job] {
            elsewhere += std::this_thread::get_id() == caller ? 0 : 1;
            mine();
            inner();
        };
    std::atomic<double> firstBin { 1e9 };
    forEachBin (
        n / 2 + 1,
        [&] (std::size_t k) {
            ThreadStamp& stamp = mine();
            const double from = wallSeconds();
            if (stamp.binsFrom == 0)
            {
                stamp.binsFrom = from - begin, stamp.cpuFrom = threadSeconds();
                for (double seen = firstBin.load(); from - begin < seen && ! firstBin.compare_exchange_weak (seen, from - begin);)
                    ;
            }
            binResponse (ctx, order[k]);
            stamp.binsTo = wallSeconds() - begin;
            // A thread's CPU clock is a system call (1 to 3 us here), so it is read once per
            // block of eight: every run forEachBin hands out ends with a block, and a block of
            // the four-thread order is one of the one-thread order's.
            if (k % 8 == 0 || k == n / 2)
            {
                const double cpu = threadSeconds(), block = (order[k] - 1) / 8;
                if (threads == 1)
                    cost[(std::size_t) block] = cpu - (stamp.cpuTo == 0 ? stamp.cpuFrom : stamp.cpuTo);
                stamp.work += cost[(std::size_t) block];
                stamp.cpuTo = cpu;
            }
        },
        threads, {}, jobs);
    const double joined = wallSeconds();
    t.setup = firstBin.load();
    t.jobsElsewhere = elsewhere.load();
    t.bins = joined - begin - t.setup;

    // The transform back and the 24-bit image, as render and synthesiseCab finish.
    Spectrum& spectrum = ctx.spectrum;
    for (std::size_t k = 1; k < n / 2; ++k)
        spectrum[n - k] = std::conj (spectrum[k]);
    spectrum[0] = Complex();
    fftInPlace (spectrum, true);
    std::vector<float> impulse (std::min<std::size_t> (n, static_cast<std::size_t> (cab.lengthMs * 48.0)));
    for (std::size_t i = 0; i < impulse.size(); ++i)
        impulse[i] = static_cast<float> (spectrum[i].real() / static_cast<double> (n));
    benchmark::DoNotOptimize (encodeWav24 (impulse).data());
    t.tail = wallSeconds() - joined;
    t.total = wallSeconds() - begin;
    return t;
}

// How long three threads take to start running, as forEachBin starts them: the latest of them.
double threadStart()
{
    const double begin = wallSeconds();
    std::array<double, 3> seen {};
    std::vector<std::future<void>> tasks;
    for (std::size_t i = 0; i < 3; ++i)
        tasks.push_back (std::async (std::launch::async, [&seen, i] { seen[i] = wallSeconds(); }));
    for (auto& task : tasks)
        task.get();
    return *std::max_element (seen.begin(), seen.end()) - begin;
}

void stackAnatomy (benchmark::State& state)
{
    struct Round
    {
        double one = 0, four = 0, speedup = 0, amdahl = 0, capacity = 0, expected = 0;
        double jobsElsewhere = 0, setup = 0, start = 0, bins = 0, offCpu = 0, endSpread = 0, tail = 0, oneSetup = 0, oneTail = 0, minSpeed = 0;
        std::string cores;
    };
    std::vector<Round> rounds;
    std::vector<double> cost;
    for (auto _ : state)
        for (int r = 0; r < 12; ++r)
        {
            const Taken one = takeApart (1, cost);
            const Taken four = takeApart (4, cost);
            Round round;
            round.one = one.total;
            round.four = four.total;
            round.speedup = one.total / four.total;
            const double serial = (one.setup + one.tail) / one.total;
            round.amdahl = 1.0 / (serial + (1.0 - serial) / 4.0);
            round.oneSetup = one.setup;
            round.oneTail = one.tail;
            round.setup = four.setup;
            round.tail = four.tail;
            round.bins = four.bins;
            round.minSpeed = 1e9;
            double firstEnd = 1e9, lastEnd = 0;
            for (const auto& th : four.threads)
            {
                if (th.binsFrom == 0)
                    continue;   // a thread that found no bins left
                const double cpu = th.cpuTo - th.cpuFrom, speed = th.work / cpu;
                round.capacity += speed;
                round.minSpeed = std::min (round.minSpeed, speed);
                round.offCpu = std::max (round.offCpu, (th.binsTo - th.binsFrom) - cpu);
                firstEnd = std::min (firstEnd, th.binsTo);
                lastEnd = std::max (lastEnd, th.binsTo);
                char text[32];
                std::snprintf (text, sizeof text, "%s%d:%.2f", round.cores.empty() ? "" : " ", th.cpu, speed);
                round.cores += text;
            }
            round.start = threadStart();
            round.jobsElsewhere = four.jobsElsewhere;
            round.endSpread = lastEnd - firstEnd;
            const double binsCpu = std::accumulate (cost.begin(), cost.end(), 0.0);
            round.expected = (one.setup + binsCpu + one.tail) / (four.setup + binsCpu / round.capacity + four.tail);
            rounds.push_back (round);
        }
    auto medianOf = [&] (double Round::* field) {
        std::vector<double> v;
        for (const auto& r : rounds)
            v.push_back (r.*field);
        return median (v);
    };
    const auto& worst = *std::max_element (rounds.begin(), rounds.end(), [] (const Round& a, const Round& b) { return a.four < b.four; });
    const auto& best = *std::max_element (rounds.begin(), rounds.end(), [] (const Round& a, const Round& b) { return a.speedup < b.speedup; });
    state.counters["best_speedup"] = best.speedup;
    state.counters["best_capacity"] = best.capacity;
    for (const auto& [name, field] : std::initializer_list<std::pair<const char*, double Round::*>> {
             { "one_ms", &Round::one }, { "one_setup_ms", &Round::oneSetup }, { "one_tail_ms", &Round::oneTail }, { "four_ms", &Round::four },
             { "setup_ms", &Round::setup }, { "start_ms", &Round::start }, { "bins_ms", &Round::bins }, { "off_cpu_ms", &Round::offCpu },
             { "end_spread_ms", &Round::endSpread }, { "tail_ms", &Round::tail } })
    {
        state.counters[name] = 1e3 * medianOf (field);
        state.counters["worst_" + std::string (name)] = 1e3 * (worst.*field);
    }
    for (const auto& [name, field] : std::initializer_list<std::pair<const char*, double Round::*>> {
             { "speedup", &Round::speedup }, { "amdahl_bound", &Round::amdahl }, { "capacity", &Round::capacity },
             { "slowest_thread_speed", &Round::minSpeed }, { "jobs_elsewhere", &Round::jobsElsewhere }, { "expected", &Round::expected } })
    {
        state.counters[name] = medianOf (field);
        state.counters["worst_" + std::string (name)] = worst.*field;
    }
    state.counters["speedup_limit"] = 3.5;
    state.SetLabel ("slowest round's cores:speeds " + worst.cores);
}
// The same bins of the stack (every eighth, one thread) on each core of the machine in turn, the
// thread held to that core: each core's speed relative to the fastest at the moment of the run.
// A virtual machine's cores are threads of a host that runs other work beside them, and a core
// whose host core is shared gives a thread ~0.6 of one: the capacity the anatomy finds.
void stackCores (benchmark::State& state)
{
    const auto& choice = stack();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    const auto ctx = prepareContext (cab, n);
    const unsigned cores = std::max (1u, std::thread::hardware_concurrency());
    std::vector<double> seconds (cores, 1e9);
    for (auto _ : state)
        for (int round = 0; round < 2; ++round)
            for (unsigned core = 0; core < cores; ++core)
                std::thread ([&, core] {
                    cpu_set_t set;
                    CPU_ZERO (&set);
                    CPU_SET (core, &set);
                    if (sched_setaffinity (0, sizeof set, &set) != 0)
                        return;
                    const double start = threadSeconds();
                    for (std::size_t k = 1; k <= n / 2; k += 8)
                        binResponse (ctx, k);
                    seconds[core] = std::min (seconds[core], threadSeconds() - start);
                }).join();
    const double fastest = *std::min_element (seconds.begin(), seconds.end());
    std::vector<double> speeds;
    for (unsigned core = 0; core < cores; ++core)
    {
        speeds.push_back (fastest / seconds[core]);
        state.counters["core" + std::to_string (core)] = speeds.back();
    }
    state.counters["slowest"] = *std::min_element (speeds.begin(), speeds.end());
    state.counters["median"] = median (speeds);
    std::sort (speeds.begin(), speeds.end(), std::greater<>());
    state.counters["best_four_summed"] = speeds[0] + speeds[std::min<std::size_t> (1, cores - 1)] + speeds[std::min<std::size_t> (2, cores - 1)]
                                         + speeds[std::min<std::size_t> (3, cores - 1)];
}
} // namespace

BENCHMARK (stackFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (stackPreview)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (wallFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (guitarFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (memoHit)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ranges)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (stackGoal)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (stackAnatomy)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (stackCores)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (model<false>)->Name ("model/prepared")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (model<true>)->Name ("model/plain")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK_MAIN();
