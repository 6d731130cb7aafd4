#pragma once
// Typed field readers shared by the manifest and tone-section readers. A field takes a value
// only when the JSON value has the right type; anything else leaves the caller's default.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldra::device::json
{
using Json = nlohmann::json;

inline const Json* member (const Json& object, const char* key)
{
    if (! object.is_object())
        return nullptr;
    auto it = object.find (key);
    return it == object.end() ? nullptr : &*it;
}

inline bool has (const Json& object, const char* key) { return member (object, key) != nullptr; }

inline void readString (const Json& object, const char* key, std::string& field)
{
    if (auto* v = member (object, key); v != nullptr && v->is_string())
        field = v->get<std::string>();
}

// The integer a JSON value holds, widened so that range checks see the written value (an
// unsigned value above the signed range is reported as absent rather than wrapped).
inline std::optional<int64_t> integerOf (const Json& value)
{
    if (value.is_number_unsigned())
    {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t> (INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t> (u);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    return std::nullopt;
}

inline std::optional<int64_t> integerAt (const Json& object, const char* key)
{
    auto* v = member (object, key);
    return v != nullptr ? integerOf (*v) : std::nullopt;
}

// An int32 field: any JSON integer, narrowed to 32 bits as stored.
inline void readInt (const Json& object, const char* key, int32_t& field)
{
    if (auto* v = member (object, key); v != nullptr && v->is_number_integer())
        field = static_cast<int32_t> (v->is_number_unsigned() ? static_cast<int64_t> (v->get<uint64_t>())
                                                              : v->get<int64_t>());
}

inline std::optional<double> numberAt (const Json& object, const char* key)
{
    auto* v = member (object, key);
    if (v == nullptr || ! v->is_number())
        return std::nullopt;
    return v->get<double>();
}

inline void readDouble (const Json& object, const char* key, double& field)
{
    if (auto n = numberAt (object, key))
        field = *n;
}

inline void readBool (const Json& object, const char* key, bool& field)
{
    if (auto* v = member (object, key); v != nullptr && v->is_boolean())
        field = v->get<bool>();
}

// The text a scalar contributes to a value list or map: a string's characters, the compact
// serialisation of a number, boolean or null. Objects and arrays contribute nothing.
inline std::optional<std::string> valueText (const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_object() || value.is_array())
        return std::nullopt;
    return value.dump();
}

inline void readValueMap (const Json& object, const char* key, std::map<std::string, std::string>& field)
{
    auto* v = member (object, key);
    if (v == nullptr || ! v->is_object())
        return;
    for (auto it = v->begin(); it != v->end(); ++it)
        if (auto text = valueText (it.value()))
            field[it.key()] = *text;
}

inline void readValueList (const Json& object, const char* key, std::vector<std::string>& field)
{
    auto* v = member (object, key);
    if (v == nullptr || ! v->is_array())
        return;
    for (auto& element : *v)
        if (auto text = valueText (element))
            field.push_back (*text);
}

inline void readStringList (const Json& object, const char* key, std::vector<std::string>& field)
{
    auto* v = member (object, key);
    if (v == nullptr || ! v->is_array())
        return;
    for (auto& element : *v)
        if (element.is_string())
            field.push_back (element.get<std::string>());
}

inline void readNumberList (const Json& object, const char* key, std::vector<double>& field)
{
    auto* v = member (object, key);
    if (v == nullptr || ! v->is_array())
        return;
    for (auto& element : *v)
        if (element.is_number())
            field.push_back (element.get<double>());
}

inline bool isFinite (double x) { return std::isfinite (x); }
} // namespace veldra::device::json
