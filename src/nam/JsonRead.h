#pragma once
// Checked reads of model-file members. A missing required member, a member of the wrong type or a
// number outside the range of its C++ type throws std::runtime_error naming the member, so no
// file can reach undefined behaviour through the JSON library's unchecked accessors.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace nam::json_read
{
using json = nlohmann::json;

// `where` prefixes every message ("Layer array 1: ", "LSTM config: ").
class Fields
{
public:
    Fields (const json& object, std::string where) : j (object), prefix (std::move (where)) {}

    bool has (const char* key) const { return j.is_object() && j.contains (key); }
    bool hasNonNull (const char* key) const { return has (key) && ! j.at (key).is_null(); }

    const json& at (const char* key) const
    {
        if (! has (key))
            throw std::runtime_error (prefix + "missing required member '" + key + "'");
        return j.at (key);
    }

    template <typename T>
    T req (const char* key) const
    {
        return as<T> (at (key), key);
    }

    template <typename T>
    T opt (const char* key, T fallback) const
    {
        return has (key) ? as<T> (j.at (key), key) : fallback;
    }

    // Converts one value; `name` is used in the error text.
    template <typename T>
    T as (const json& value, const std::string& name) const
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            if (! value.is_boolean())
                throw wrongType (name, "a boolean", value);
            return value.get<bool>();
        }
        else if constexpr (std::is_same_v<T, std::string>)
        {
            if (! value.is_string())
                throw wrongType (name, "a string", value);
            return value.get<std::string>();
        }
        else if constexpr (std::is_integral_v<T>)
        {
            if (! value.is_number())
                throw wrongType (name, "a number", value);
            const double d = value.get<double>();
            if (value.is_number_float() && ! std::isfinite (d))
                throw outOfRange (name);
            if (value.is_number_unsigned() ? value.get<unsigned long long>() > static_cast<unsigned long long> (std::numeric_limits<T>::max())
                                           : (d < static_cast<double> (std::numeric_limits<T>::min()) || d > static_cast<double> (std::numeric_limits<T>::max())))
                throw outOfRange (name);
            return value.is_number_float() ? static_cast<T> (d) : value.get<T>();
        }
        else
        {
            static_assert (std::is_floating_point_v<T>);
            if (! value.is_number())
                throw wrongType (name, "a number", value);
            return static_cast<T> (value.get<double>());
        }
    }

    const json& object() const { return j; }
    const std::string& where() const { return prefix; }

private:
    std::runtime_error wrongType (const std::string& name, const char* expected, const json& value) const
    {
        return std::runtime_error (prefix + "member '" + name + "' must be " + expected + ", not " + value.type_name());
    }
    std::runtime_error outOfRange (const std::string& name) const
    {
        return std::runtime_error (prefix + "member '" + name + "' is out of range");
    }

    const json& j;
    std::string prefix;
};
} // namespace nam::json_read
