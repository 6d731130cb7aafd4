#pragma once
// The parser of the TOML subset: UTF-8 only, basic strings, integers and exact decimals, no dates,
// floats or nested arrays, every limit of the writer. It accepts only trees the writer can write
// back, and reports bad input as one error code with the line and column of the offending byte
// (nothing is thrown). Any thread.
#include "synth/toml/TomlValue.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cabir::toml
{
enum ErrorCode : std::int32_t
{
    NoError = 0,
    TooLarge = 1,                 // input over 1 MiB, or the tree fails the measuring pass
    ByteOrderMark = 2,
    BadUtf8 = 3,
    ControlCharacter = 4,
    LoneCarriageReturn = 5,
    EmptyKey = 6,
    KeyTooLong = 7,
    KeyTooDeep = 8,               // key path deeper than 16 parts
    ExpectedEquals = 9,
    MissingValue = 10,
    BadValueStart = 11,
    UnterminatedString = 12,      // or a line end in a single-line string
    StringTooLong = 13,
    BadEscape = 14,               // unknown escape or bad line-ending backslash
    BadHexEscape = 15,
    BadNumber = 16,
    IntegerOutOfRange = 17,
    TooManyPlaces = 18,
    MantissaRange = 19,
    ExpectedArraySeparator = 20,  // ',' or ']'
    UnclosedArray = 21,
    MixedArray = 22,
    TooManyElements = 23,
    ExpectedHeaderClose = 24,     // ']' or ']]'
    ExpectedLineEnd = 25,
    DuplicateKey = 26,
    DuplicateTable = 27,
    KeyConflict = 28,
    TooManyItems = 29,
    InlineLineEnd = 30,           // line or input ends inside an inline table
    ExpectedInlineSeparator = 31  // ',' or '}'
};

struct ParseError
{
    std::int32_t code = NoError;
    std::int32_t line = 0;
    std::int32_t column = 0;
};

struct ParseResult
{
    Table root;         // the document when ok
    ParseError error;   // the first error found otherwise
    bool ok() const { return error.code == NoError; }
};

// What an error code means, in a few words for a message ("a number that is malformed"); the
// same words for any code outside the list.
const char* errorText (std::int32_t code) noexcept;

ParseResult parse (const char* text, std::size_t length);
inline ParseResult parse (std::string_view text) { return parse (text.data(), text.size()); }
} // namespace cabir::toml
