#pragma once
// The walk the namz packer and readers share over a parsed model text: every member named
// "weights", in objects and arrays at any depth, in the library's member order. The bracket scan
// (NamzFormat.h) bounds the depth before any text is parsed, so the recursion is bounded too.
#include <nlohmann/json.hpp>

namespace namz
{
// What a visit made of one "weights" member.
enum class WeightsVisit
{
    taken,     // handled: the walk does not go into it
    descend,   // not this visit's kind: walked into like any other member
    stop       // refused: the walk ends, false
};

// Calls visit (member) on every "weights" member below value (json& or const json&). False once
// a visit says stop, else true.
template <typename Json, typename Visit>
bool eachWeightsMember (Json& value, Visit&& visit)
{
    if (value.is_array())
    {
        for (auto& element : value)
            if (! eachWeightsMember (element, visit))
                return false;
        return true;
    }
    if (! value.is_object())
        return true;
    for (auto it = value.begin(); it != value.end(); ++it)
    {
        auto& member = it.value();
        if (it.key() == "weights")
        {
            const WeightsVisit seen = visit (member);
            if (seen == WeightsVisit::stop)
                return false;
            if (seen == WeightsVisit::taken)
                continue;
        }
        if (! eachWeightsMember (member, visit))
            return false;
    }
    return true;
}
} // namespace namz
