// The bounded XML reader: everything the framework writes reads back unchanged, and crafted text
// is refused with its reason before the framework's recursive parser sees it, on a thread with a
// host-sized stack.
#include "CraftedXml.h"
#include "processor/BoundedXml.h"

#include <gtest/gtest.h>

namespace
{
using namespace veldra::state;
using quen::test::nested;
using quen::test::onSmallStack;
using quen::test::wrapXml;

// A tree with every character the writer escapes, text that is not ASCII, a binary value and
// `depth` levels of nesting.
juce::ValueTree awkwardTree (int depth)
{
    juce::ValueTree root ("Workspace");
    root.setProperty ("quotes", "<\"a\" & 'b'>\r\n\ttab", nullptr);
    // The name holds UTF-8 sequences of two, three and four bytes, so the round trip covers each
    // encoded length beyond plain ASCII.
    root.setProperty ("name", juce::String::fromUTF8 ("B\xc3\xa4ss \xe2\x86\x92 \xf0\x9f\x8e\xb8"), nullptr);
    root.setProperty ("nan", "nan", nullptr);
    const char bytes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // The framework writes a memory block as an attribute with the prefix base64:, which the
    // reader has to turn back into bytes. Eleven bytes do not divide by three, so the last base64
    // character carries fewer than six bits of data.
    root.setProperty ("data", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);
    auto node = root;
    // The root counts as level 1, so depth 1 adds nothing and depth 8 adds n2 to n8, one inside
    // the other.
    for (int level = 2; level <= depth; ++level)
    {
        juce::ValueTree child ("n" + juce::String (level));
        child.setProperty ("i", level, nullptr);
        node.appendChild (child, nullptr);
        // A ValueTree is a handle to a shared node: this steps down to the new child while root
        // still refers to the top of the chain.
        node = child;
    }
    return root;
}

TEST (BoundedXml, WhatTheFrameworkWritesReadsBackUnchanged)
{
    // The last depth is the limit itself, so a reader that refused at the bound instead of beyond
    // it would fail here.
    for (const int depth : { 1, 8, maxXmlDepth })
    {
        const auto tree = awkwardTree (depth);
        const auto text = tree.createXml()->toString();
        juce::MemoryBlock block;
        // This puts the framework's own header in front of the text, which gives readBinaryXml the
        // form in which a host stores a state.
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        // The deepest tree the bound lets through is read on a host-sized stack.
        XmlRead read, binary;
        onSmallStack ([&] {
            read = readXmlText (text);
            binary = readBinaryXml (block.getData(), block.getSize());
        });
        ASSERT_TRUE (read.tree.isValid()) << depth << ": " << read.refusal;
        EXPECT_TRUE (read.tree.isEquivalentTo (tree)) << depth;
        EXPECT_TRUE (binary.tree.isEquivalentTo (tree)) << depth;
    }
    // Comments, CDATA, text with entities and a declaration the writer never makes still read.
    const auto read = readXmlText ("<?xml version=\"1.0\"?>\n<!-- note --><a x='1 &amp; &#x41;&#66;'><![CDATA[<b>]]>t &lt; u<c/></a>");
    ASSERT_TRUE (read.tree.isValid()) << read.refusal;
    // The value mixes a named, a hexadecimal and a decimal reference: &amp; gives &, &#x41; gives
    // A and &#66; gives B.
    EXPECT_EQ (read.tree["x"].toString(), "1 & AB");
}

TEST (BoundedXml, CraftedTextIsRefusedWithItsReasonOnASmallStack)
{
    juce::ValueTree state ("state");
    state.appendChild (juce::ValueTree ("PARAM"), nullptr);
    const auto good = state.createXml()->toString();
    // Each crafted text starts from one good document, so a refusal is due to the change described
    // by its name and not to the document beneath.
    for (const auto& c : quen::test::craftedFrom (good))
    {
        XmlRead text, binary;
        onSmallStack ([&] {
            text = readXmlText (c.text);
            const auto block = wrapXml (c.text);
            binary = readBinaryXml (block.getData(), block.getSize());
        });
        EXPECT_FALSE (text.tree.isValid()) << c.what;
        // The expected words need to be just a part of the reason, which may carry details such as
        // a position; the text and binary routes must then agree on the whole reason.
        EXPECT_TRUE (text.refusal.contains (c.refusal)) << c.what << ": " << text.refusal;
        EXPECT_EQ (binary.refusal, text.refusal) << c.what;
    }
    struct Case
    {
        const char* what;
        juce::String text;
        const char* refusal;
    };
    // Positions count from zero. In "<a/></b>" the root fills bytes 0 to 3, so the stray close is
    // reported at byte 4, while "junk<a/>" already fails at byte 0. The base64: prefix is not part
    // of the name, which is why base64:x and x on one element are a repeat.
    const Case more[] = {
        { "nothing", "", "no element" },
        { "unclosed", "<a><b></b>", "unclosed elements" },
        { "a stray close", "<a/></b>", "byte 4" },
        { "an unquoted value", "<a x=1/>", "not well-formed" },
        { "text outside the root", "junk<a/>", "byte 0" },
        { "an unterminated comment", "<a><!-- </a>", "not well-formed" },
        { "an attribute twice", "<a x='1' y='2' x='3'/>", "attribute 'x' twice on one element" },
        { "a binary value and a text value of one name", "<a base64:x='1.AA' x='3'/>", "attribute 'x' twice on one element" },
        { "a binary value with escapes", "<a base64:x='1.A&#65;'/>", "holds escaped characters" },
    };
    for (const auto& c : more)
        EXPECT_TRUE (readXmlText (c.text).refusal.contains (c.refusal)) << c.what << ": " << readXmlText (c.text).refusal;

    // One name on every element is no repeat.
    EXPECT_TRUE (readXmlText ("<a x='1'><b x='2'/><b x='3'/></a>").tree.isValid());

    // The wrapper itself.
    juce::MemoryBlock wrongMagic ("XXXXXXXX<a/>", 12);
    // Eight foreign header bytes are followed by four bytes of valid XML, so the refusal has to
    // come from the header check.
    EXPECT_EQ (readBinaryXml (wrongMagic.getData(), wrongMagic.getSize()).refusal, "no binary XML inside");
    EXPECT_EQ (readBinaryXml (nullptr, 0).refusal, "no binary XML inside");
}

TEST (BoundedXml, ABinaryValueMayStateAtMostTheBytesItsTextCarriesAndAnOversizedOneIsDropped)
{
    // The framework's encoding is the byte count, a dot, then six bits a character: 1000 bytes
    // become "1000." and 1334 characters.
    const auto encoded = [] (size_t bytes) { return juce::MemoryBlock (bytes, true).toBase64Encoding(); };
    const auto withValue = [] (const juce::String& v) { return "<IR base64:data=\"" + v + "\"/>"; };
    struct Case
    {
        juce::String value;
        bool read, kept;
    };
    const auto exact = encoded (1000);
    // 1334 characters carry 8004 bits, enough for 1000 bytes (8000 bits). With one character fewer
    // they carry 7998, and a stated 1001 bytes would need 8008, so both are refused. The
    // twenty-digit count does not fit in 64 bits and a negative count is refused too, but "-0."
    // states nothing, carries nothing and is kept.
    const Case cases[] = {
        { exact, true, true },
        { encoded (maxBinaryValueBytes), true, true },
        { encoded (maxBinaryValueBytes + 1), true, false },
        { "1000." + exact.fromFirstOccurrenceOf (".", false, false).dropLastCharacters (1), false, false },
        { "1001." + exact.fromFirstOccurrenceOf (".", false, false), false, false },
        { "99999999999999999999." + exact.fromFirstOccurrenceOf (".", false, false), false, false },
        { " -5.AAAA", false, false },
        { "-0.", true, true },
        { "no dot: kept as text", true, true },
    };
    for (const auto& c : cases)
    {
        const auto read = readXmlText (withValue (c.value));
        EXPECT_EQ (read.tree.isValid(), c.read) << c.value.substring (0, 40) << ": " << read.refusal;
        // A false count refuses the whole document, whereas an honest value over the limit costs
        // just that property: the element still reads, with no properties. An invalid tree also
        // reports none, so this check holds for both.
        EXPECT_EQ (read.tree.getNumProperties(), c.kept ? 1 : 0) << c.value.substring (0, 40);
    }
}
} // namespace
