#include "panel/windscreen/RasteriserCpu.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

double rasteriserCpuSeconds()
{
#if defined(__linux__)
    DIR* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return 0.0;
    long long total = 0;
    while (const dirent* e = readdir (tasks))
    {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string path = std::string ("/proc/self/task/") + e->d_name + "/stat";
        if (FILE* f = std::fopen (path.c_str(), "r"))
        {
            char line[512];
            const size_t n = std::fread (line, 1, sizeof line - 1, f);
            std::fclose (f);
            long long ticks = 0;
            if (rasteriserTicks (std::string_view (line, n), ticks))
                total += ticks;
        }
    }
    closedir (tasks);
    static const long perSecond = sysconf (_SC_CLK_TCK);
    return perSecond > 0 ? (double) total / (double) perSecond : 0.0;
#else
    return 0.0;
#endif
}
} // namespace veldra::corlen
