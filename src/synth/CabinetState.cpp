/*
 * Compares microphones and equalisers field by field, with no tolerance. The cabinet file writer
 * relies on the equaliser's comparison to leave out an untouched section, so a field added to Eq
 * must be compared here too.
 */
#include "synth/CabinetState.h"

namespace cabir
{
bool State::Mic::operator== (const Mic& other) const
{
    return on == other.on && model == other.model && x == other.x && y == other.y && distance == other.distance
           && angle == other.angle;
}

bool State::Eq::operator== (const Eq& other) const
{
    if (on != other.on || highPass != other.highPass || lowPass != other.lowPass || highPassSlope != other.highPassSlope
        || lowPassSlope != other.lowPassSlope)
        return false;
    for (std::size_t i = 0; i < bells.size(); ++i)
        if (bells[i].hz != other.bells[i].hz || bells[i].db != other.bells[i].db || bells[i].q != other.bells[i].q)
            return false;
    return true;
}
} // namespace cabir
