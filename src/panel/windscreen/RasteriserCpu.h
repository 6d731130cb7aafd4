#pragma once
// The CPU a software rasteriser spends for the process's GL: Mesa's llvmpipe shades and fills in
// threads of its own (named "llvmpipe-N"), so a frame that takes a few milliseconds of wall time
// can cost several cores. The windscreen adds this to its render thread's frame CPU to judge
// what the view costs.
#include <string_view>

namespace veldra::corlen
{
// CPU seconds (user and system) the process's rasteriser threads have spent so far; 0 where
// there are none (a GPU) or the platform cannot tell. Reads one small file a rasteriser thread,
// and one a thread of the process at every sixteenth call (threads started since then are
// counted from that call on); meant for once a second.
double rasteriserCpuSeconds();

// One line of a thread's /proc stat: true with the CPU ticks (user + system) when the thread's
// name starts with "llvmpipe".
bool rasteriserTicks (std::string_view statLine, long long& ticks);
} // namespace veldra::corlen
