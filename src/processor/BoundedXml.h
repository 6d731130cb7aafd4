#pragma once
// The one way this system reads XML from outside (host state blocks, preset files): the text is
// checked before the framework parses it, and the parsed elements before they become a tree.
//
// The framework's XML parser, its element destructor and ValueTree::fromXml all recurse once per
// nesting level, so a small file nested tens of thousands of elements deep overflows any stack,
// and a host thread's stack is often far smaller than the main thread's. A document type
// declaration lets entities expand into further elements behind any text check, so it is refused
// as well (nothing this system writes carries one). A binary value ("base64:" attribute) states
// its own byte count, which the framework allocates before decoding: a count its text cannot carry
// is refused, and a value larger than any a state holds (an embedded impulse, 8 MiB) is dropped
// undecoded, as a restore drops such an impulse.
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
inline constexpr size_t maxBinaryValueBytes = 8u * 1024u * 1024u;

// A tree read from outside, or why it was refused (a short phrase: "nested deeper than 64
// elements"); exactly one of the two is set.
struct XmlRead
{
    juce::ValueTree tree;
    juce::String refusal;
};

// Why the text would not be parsed safely ("" when it can be): malformed markup, a document type
// declaration, or elements nested deeper than maxXmlDepth.
juce::String xmlTextRefusal (const juce::String& text);

// Why a parsed element tree would not become a ValueTree safely ("" when it can): a binary value
// whose stated size is negative or beyond what its text carries. Removes the binary values larger
// than maxBinaryValueBytes.
juce::String boundBinaryValues (juce::XmlElement& xml);

// XML text (a preset file's content) as a tree.
XmlRead readXmlText (const juce::String& text);
// A file's text (UTF-8, or UTF-16 with its byte-order mark) as a tree; the caller bounds its size.
XmlRead readXmlFile (const juce::File& file);
// The framework's binary wrapper of XML text (a host state block, as
// AudioProcessor::copyXmlToBinary writes it) as a tree.
XmlRead readBinaryXml (const void* data, size_t size);
} // namespace veldra::state
