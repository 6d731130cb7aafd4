#pragma once
// The 1993 landscape's frame at 940 rows (5024 wide), made and rendered once per process: the
// palette-copy benchmarks of the windscreen's frame side and of its picture share it.
#include "worlds/Mars1993.h"

namespace quen::bench
{
inline veldra::corlen::Mars1993& wideFrame()
{
    using veldra::corlen::Mars1993;
    static Mars1993 land = [] {
        Mars1993 m;
        m.makeMaps (1234, Mars1993::mars);
        m.setRows (940, 0);
        m.render (1000, 1000);
        return m;
    }();
    return land;
}
} // namespace quen::bench
