// The software rasteriser's CPU as read from the threads' stat lines.
#include "panel/windscreen/RasteriserCpu.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST (RasteriserCpu, NoRasteriserThreadsCountNothing)
{
    // This process runs no GL: however busy another thread is, nothing is counted.
    std::atomic<long long> sum { 0 };
    std::thread busy ([&sum] { for (int i = 0; i < 20000000; ++i) sum.fetch_add (i, std::memory_order_relaxed); });
    busy.join();
    EXPECT_EQ (rasteriserCpuSeconds(), 0.0);
}
