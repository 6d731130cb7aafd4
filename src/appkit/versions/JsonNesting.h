#pragma once
// How deep the brackets of a JSON text go, told before a recursive reader sees it. The
// framework's JSON reader recurses once for every open bracket, so a text nested a million deep
// (a settings file, a reply from the release feed) runs a thread out of stack before the reader
// can refuse it. The scan follows that reader's strings: double- or single-quoted, a backslash
// taking the byte after it. Bytes past a zero byte, which ends the framework's text, are scanned
// too, which can only refuse more. Stateless; any thread.
#include <cstddef>

namespace kestrune::appkit::json
{
// The deepest nesting a text of the system's own may have (its settings are one flat object; a
// release list is a handful deep).
inline constexpr int maxNesting = 128;

// True when no point of the text is inside more than `limit` open brackets.
bool nestingWithin (const char* text, std::size_t length, int limit = maxNesting) noexcept;
} // namespace kestrune::appkit::json
