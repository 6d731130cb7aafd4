#include "panel/windscreen/RasteriserCpu.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <unistd.h>
#endif

namespace veldra::corlen
{
bool rasteriserTicks (std::string_view line, long long& ticks)
{
    // "tid (name) state ppid ...": the name may hold blanks and brackets, so it ends at the last
    // ')'; user and system time are the 12th and 13th fields after it.
    const auto open = line.find ('('), close = line.rfind (')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    if (line.substr (open + 1, close - open - 1).substr (0, 8) != "llvmpipe")
        return false;
    std::string rest (line.substr (close + 1));
    const char* p = rest.c_str();
    long long user = 0, system = 0;
    for (int field = 1; field <= 13; ++field)
    {
        char* end = nullptr;
        while (*p == ' ')
            ++p;
        if (field == 1) // the state, one letter
        {
            if (*p == 0)
                return false;
            ++p;
            continue;
        }
        const long long v = std::strtoll (p, &end, 10);
        if (end == p)
            return false;
        p = end;
        if (field == 12)
            user = v;
        else if (field == 13)
            system = v;
    }
    ticks = user + system;
    return true;
}

namespace
{
long long ticksOf (const std::string& path, bool& rasteriser)
{
    rasteriser = false;
    FILE* f = std::fopen (path.c_str(), "r");
    if (f == nullptr)
        return 0;
    char line[512];
    const size_t n = std::fread (line, 1, sizeof line - 1, f);
    std::fclose (f);
    long long ticks = 0;
    rasteriser = rasteriserTicks (std::string_view (line, n), ticks);
    return rasteriser ? ticks : 0;
}
} // namespace

double rasteriserCpuSeconds()
{
#if defined(__linux__)
    // A host may run hundreds of threads: all of them are looked at every sixteenth call only,
    // the rasteriser's ones found then in between.
    static std::mutex lock;
    static std::vector<std::string> known;
    static unsigned calls = 0;
    std::lock_guard<std::mutex> hold (lock);
    long long total = 0;
    bool rasteriser = false;
    if (calls++ % 16 == 0)
    {
        known.clear();
        if (DIR* tasks = opendir ("/proc/self/task"))
        {
            while (const dirent* e = readdir (tasks))
            {
                if (e->d_name[0] < '0' || e->d_name[0] > '9')
                    continue;
                std::string path = std::string ("/proc/self/task/") + e->d_name + "/stat";
                total += ticksOf (path, rasteriser);
                if (rasteriser)
                    known.push_back (std::move (path));
            }
            closedir (tasks);
        }
    }
    else
        for (const auto& path : known)
            total += ticksOf (path, rasteriser);
    static const long perSecond = sysconf (_SC_CLK_TCK);
    return perSecond > 0 ? (double) total / (double) perSecond : 0.0;
#else
    return 0.0;
#endif
}
} // namespace veldra::corlen
