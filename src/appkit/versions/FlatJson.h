#pragma once
// A strict reader for one flat JSON object of scalar members (the version endpoint's reply):
// full string escapes, strict UTF-8, integers up to 2^53 - 1, no nesting, at most 32 members,
// no repeated keys. Real numbers keep only their kind. Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::appkit::json
{
struct Reader
{
    const char* data = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;
};

struct Value
{
    enum Kind : std::int32_t { stringValue = 0, integerValue = 1, realValue = 2, booleanValue = 3, nullValue = 4 };
    std::int32_t kind = nullValue;
    std::string text;          // strings, UTF-8
    std::int64_t integer = 0;  // integers
    bool flag = false;         // booleans
};

struct Member
{
    std::string key;
    Value value;
};

inline constexpr std::size_t maxMembers = 32;

// The members in order, or nothing when the bytes are not exactly one such object (white space
// around it allowed).
std::optional<std::vector<Member>> parseObject (const char* bytes, std::size_t length);

bool parseValue (Reader& reader, Value& value);
// `reader` stands on the opening quote; appends the decoded text to `out`.
bool readString (Reader& reader, std::string& out);
bool readHex4 (Reader& reader, std::uint32_t& value);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool isValidUtf8 (const char* bytes, std::size_t length);
} // namespace kestrune::appkit::json
