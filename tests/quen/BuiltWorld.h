#pragma once
// One built moon world per test process (building takes a noticeable fraction of a second),
// read directly by tests that only look, and copied by tests that change it.
#include "quen/QuenWorld.h"

#include <memory>

namespace quen::test
{
inline const veldra::quen::QuenWorld& builtWorld()
{
    static const std::unique_ptr<veldra::quen::QuenWorld> w = [] {
        auto p = std::make_unique<veldra::quen::QuenWorld>();
        p->build();
        return p;
    }();
    return *w;
}

inline std::unique_ptr<veldra::quen::QuenWorld> builtCopy() { return std::make_unique<veldra::quen::QuenWorld> (builtWorld()); }
} // namespace quen::test
