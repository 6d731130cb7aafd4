#pragma once
// The GPU log: one line per OpenGL-view event in "gpu.log" of the product's user data folder,
// kept near 256 KiB by cutting it to its newest 128 KiB at a line start. Code that cannot see
// the editor reaches the writer through a process-wide hook, a function pointer that every
// editor sets with one atomic exchange. Any thread; writes are serialised by one mutex.
#include <atomic>
#include <string>

namespace veldra::face
{
using GpuLogWriter = void (*) (const std::string& who, const std::string& gl, const std::string& message);

// Null until the first editor installs logGpu; never reset.
extern std::atomic<GpuLogWriter> gpuLogHook;

// Publishes logGpu through the hook (editors call it on construction).
void installGpuLog();

// Writes "<local time>  <who>  |  GL: <gl or 'no context'>  |  <message>". `who` must be a
// product's display name, alone or followed by two spaces and more text; otherwise nothing is
// written. Never throws.
void logGpu (const std::string& who, const std::string& gl, const std::string& message);

// Trims, turns line breaks into " / " and tabs into spaces, and cuts the result to 3000
// characters plus "...".
std::string oneLine (const std::string& text);

inline constexpr long long gpuLogLimit = 262144, gpuLogKeep = 131072;
} // namespace veldra::face
