#pragma once
// The widgets' animation spring: a semi-implicit step (velocity first, then position with the
// new velocity) at a fixed dt; settled when |v| < 0.001 and |target − x| < 1e-4, whereupon it
// snaps to the target.
#include <cmath>

namespace veldra::face
{
// One step; true when the spring has settled (and snapped).
inline bool springStep (float& x, float& v, float target, float stiffness, float damping, float dt)
{
    v += ((target - x) * stiffness - damping * v) * dt;
    x += v * dt;
    if (std::abs (target - x) < 1e-4f && std::abs (v) < 0.001f)
    {
        x = target;
        v = 0.0f;
        return true;
    }
    return false;
}
} // namespace veldra::face
