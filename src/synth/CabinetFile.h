#pragma once
// The cabinet file: the TOML text of one cabinet choice. The writer gives one canonical text per
// choice (choices that agree to the written precision give byte-identical texts); the reader
// accepts a text only when every known key has its kind and range, and never returns a partial
// choice. Neither consults the catalogues. Pure functions, any thread.
#include <cstddef>
#include <string>

#include "synth/CabinetState.h"
#include "synth/toml/TableReader.h"
#include "synth/toml/TomlParser.h"

namespace cabir
{
// Why a cabinet text was refused, for messages; the readers' own verdict is only `ok`.
struct Refusal
{
    enum Kind { None, Parse, Note, EmptyBox, UnknownBox, UnknownMic } kind = None;
    toml::ParseError parse;   // kind Parse
    toml::Note note;          // kind Note: the first fatal note
    std::string what;         // kind UnknownBox / UnknownMic: the id
};

namespace toml
{
// The cabinet file text of a choice; empty when a string is too long or not UTF-8, a decimal is
// not finite or too large for its places, or a whole-number key (horn level, pass and bell
// frequencies) is not finite or beyond the 64-bit range.
std::string writeState (const State& choice);
// Parses and checks a cabinet text; `why`, when given, says what refused it.
ReadResult readState (const char* text, std::size_t length, Refusal* why = nullptr);
} // namespace toml
} // namespace cabir
