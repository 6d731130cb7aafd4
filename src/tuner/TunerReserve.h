#pragma once
// Room reserved for the tuner's per-tick buffers, written once when it is reserved: the
// system maps a reserved page only at its first write, so a tick that grows a buffer into room
// it never used would take a page fault there (some microseconds each, on the message thread's
// tick). Touched at setup, the room is mapped before the first tick.
#include <cstddef>

namespace veldra
{
template <typename Vector>
void reserveTouched (Vector& v, std::size_t n)
{
    v.reserve (n);
    const auto size = v.size();
    v.resize (v.capacity());
    v.resize (size);
}
} // namespace veldra
