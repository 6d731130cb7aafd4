// The software rasteriser's CPU as read from the threads' stat lines.
#include "panel/windscreen/RasteriserCpu.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using namespace veldra::corlen;

TEST (RasteriserCpu, StatLinesOfRasteriserThreadsOnly)
{
    // User time is the 14th field of the line and system time the 15th; the name may hold blanks
    // and brackets of its own.
    const std::string tail = " 1 0 0 0 -1 4194368 120 0 0 0 731 45 0 0 20 0 16 0 5000 0 0";
    struct Case { std::string line; bool counted; long long ticks; };
    const Case cases[] { { "4242 (llvmpipe-3) S" + tail, true, 776 },
                         { "4242 (llvmpipe-14) R" + tail, true, 776 },
                         { "4243 (OpenGL Renderer) S" + tail, false, 0 },
                         { "4244 (a (llvmpipe) x) S" + tail, false, 0 },
                         { "4246 (llvmpipe-0) S 1 0 0", false, 0 },      // cut short
                         { "4247 llvmpipe-0 S" + tail, false, 0 },
                         { "", false, 0 } };
    for (const auto& c : cases)
    {
        long long ticks = 0;
        EXPECT_EQ (rasteriserTicks (c.line, ticks), c.counted) << c.line;
        EXPECT_EQ (ticks, c.ticks) << c.line;
    }
}

TEST (RasteriserCpu, CountsTheThreadsNamedAsTheRasterisersOnly)
{
    // A thread that spends about 0.3 s of CPU under a name, then waits to be let go; the figure
    // is read sixteen times, so that a look at every thread of the process comes in between.
    const auto reading = [] { double v = 0; for (int i = 0; i < 16; ++i) v = rasteriserCpuSeconds(); return v; };
    const auto spent = [&reading] (const char* name) {
        std::atomic<bool> burnt { false }, done { false };
        std::thread t ([&] {
            pthread_setname_np (pthread_self(), name);
            timespec c {};
            do
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &c);
            while (c.tv_sec * 1000 + c.tv_nsec / 1000000 < 300);
            burnt = true;
            while (! done)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
        const double before = reading();
        while (! burnt)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const double after = reading();
        done = true;
        t.join();
        return after - before;
    };
    EXPECT_LT (spent ("busy"), 0.05);
    EXPECT_GT (spent ("llvmpipe-99"), 0.2);
}
