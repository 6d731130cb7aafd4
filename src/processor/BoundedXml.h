#pragma once
// The one way this system reads XML from outside (host state blocks, preset files): the text is
// checked in one pass before the framework parses it, so that what it accepts parses and becomes
// a tree in time and memory proportional to its size, and what it refuses is refused with a
// reason a user can be shown.
//
// The framework's XML parser, its element destructor and ValueTree::fromXml all recurse once per
// nesting level, so a small file nested tens of thousands of elements deep overflows any stack,
// and a host thread's stack is often far smaller than the main thread's. A document type
// declaration lets entities expand into further elements behind any text check, so it is refused
// as well (nothing this system writes carries one). The parser grows an attribute value by one
// exact-size copy per escaped character ("&amp;", "&#10;"), so a value's cost is its escapes
// times its length; it files every distinct element and attribute name in one sorted table; and
// every element and attribute becomes a tree node that the state road copies and compares at
// every timer tick. So the check bounds the elements, the attributes and the distinct names of a
// document far above anything this system writes, refuses an attribute named twice on one
// element, and bounds the escapes-times-length work of its values. A binary value ("base64:"
// attribute) states its own byte count, which the framework allocates before decoding: a count
// its text cannot carry is refused, and a value larger than any a state holds (an embedded
// impulse, 8 MiB) is cut from the text undecoded, as a restore drops such an impulse.
//
// Any thread; no shared state.
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace veldra::state
{
// Far deeper than any tree this system writes (a workspace with its snapshots nests fewer than ten
// levels deep), and shallow enough for the parser's recursion on a 256 KiB thread stack.
inline constexpr int maxXmlDepth = 64;
// A full workspace (five parameter states with every channel's snapshot) holds about 700
// elements, 2,000 attributes, 300 distinct names and 50 attributes on its busiest element; the
// bounds stand twenty times above and more. The framework writes an element's attributes back
// by searching those already written, so the per-element bound also bounds every save.
inline constexpr int maxXmlElements = 16384;
inline constexpr int maxXmlAttributes = 65536;
inline constexpr int maxXmlAttributesPerElement = 1024;
inline constexpr int maxXmlNames = 4096;
// Escapes times bytes, summed over the values: 2^28 is a quarter of a second of the parser's
// copying at worst; the cabinet text a state carries costs under a million.
inline constexpr double maxEscapeWork = 268435456.0;
inline constexpr size_t maxBinaryValueBytes = 8u * 1024u * 1024u;

// A tree read from outside, or why it was refused (a short phrase: "nested deeper than 64
// elements"); exactly one of the two is set.
struct XmlRead
{
    juce::ValueTree tree;
    juce::String refusal;
};

// What the check makes of a text: why it would not be parsed safely ("" when it can: malformed
// markup, a document type declaration, nesting deeper than maxXmlDepth, more elements,
// attributes (in all, or on one element) or names than the bounds, an attribute named twice,
// escapes beyond the work bound,
// a binary value stating more bytes than it carries), and the text to parse, without the binary
// values larger than maxBinaryValueBytes.
struct XmlCheck
{
    juce::String refusal;
    juce::String text;
};
XmlCheck checkXmlText (const juce::String& text);

// XML text (a preset file's content) as a tree.
XmlRead readXmlText (const juce::String& text);
// A file's text (UTF-8, or UTF-16 with its byte-order mark) as a tree; the caller bounds its size.
XmlRead readXmlFile (const juce::File& file);
// The framework's binary wrapper of XML text (a host state block, as
// AudioProcessor::copyXmlToBinary writes it) as a tree.
XmlRead readBinaryXml (const void* data, size_t size);
// How many of `size` bytes such a wrapper spans: its header, the text's stated length and the
// terminating zero byte, never more than `size`; `size` itself when the bytes are no such
// wrapper.
size_t binaryXmlExtent (const void* data, size_t size);
} // namespace veldra::state
