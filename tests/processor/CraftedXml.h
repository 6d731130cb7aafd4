#pragma once
// Crafted XML for the reader tests: documents nested far deeper than any stack survives, binary
// values stating sizes their text does not carry, and a thread with a host-sized small stack to
// read them on.
#include <juce_audio_processors/juce_audio_processors.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace quen::test
{
// Built in a stream: appending to the framework's string measures it first each time.
inline juce::String repeated (const char* piece, int times)
{
    juce::MemoryOutputStream s (static_cast<size_t> (times) * std::char_traits<char>::length (piece) + 1);
    for (int i = 0; i < times; ++i)
        s << piece;
    return s.toUTF8();
}

// `levels` nested elements: 30,000 of them are a 210 KB file.
inline juce::String nested (int levels) { return repeated ("<a>", levels) + repeated ("</a>", levels); }

// The framework's binary wrapper of XML text, as a host state block holds it.
inline juce::MemoryBlock wrapXml (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
    out << text;
    out.writeByte (0);
    return block;
}

// The XML text inside a state block.
inline juce::String unwrapXml (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// The crafted forms of a good state's or preset's text: deep nesting inside the tree, embedded
// impulses stating a huge or a negative size, and entities declared to expand into elements.
struct CraftedCase
{
    const char* what;
    juce::String text;
    const char* refusal;   // a phrase of the reader's refusal
};

inline std::vector<CraftedCase> craftedFrom (const juce::String& good)
{
    const auto end = good.lastIndexOf ("</");
    auto before = [&] (const juce::String& inner) { return good.substring (0, end) + inner + good.substring (end); };
    return {
        { "30,000 elements deep", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + nested (30000), "nested deeper than 64" },
        { "deep inside the tree", before (nested (30000)), "nested deeper than 64" },
        { "65 deep", before (nested (65 - 1)), "nested deeper than 64" },
        { "deep behind a quoted />", before (repeated ("<a x=\"/>\">", 30000) + repeated ("</a>", 30000)), "nested deeper than 64" },
        { "deep behind an open quote", before ("<a \"" + nested (30000)), "not well-formed XML" },
        { "deep behind an unknown entity", before ("<b>&" + repeated ("<a>", 30000) + ";</b>"), "not well-formed XML" },
        { "entities declared to expand", "<!DOCTYPE a [<!ENTITY e \"<a><a>\">]>\n<a>&e;&e;</a>", "document type declaration" },
        { "an impulse stating 2 GiB",
          before ("<EmbeddedIRs><IR base64:data=\"2147483647." + repeated ("A", 25000) + "\"/></EmbeddedIRs>"), "more than its text carries" },
        { "an impulse stating -1 bytes", before ("<EmbeddedIRs><IR base64:data=\"-1.AAAA\"/></EmbeddedIRs>"), "negative size" },
        { "an impulse stating more than its text",
          before ("<EmbeddedIRs><IR base64:data=\"4000." + repeated ("A", 100) + "\"/></EmbeddedIRs>"), "more than its text carries" },
    };
}

// Runs `fn` on a thread with a 256 KiB stack, as small as host threads come, and waits for it.
inline void onSmallStack (const std::function<void()>& fn)
{
    pthread_attr_t attr;
    pthread_attr_init (&attr);
    pthread_attr_setstacksize (&attr, 256 * 1024);
    pthread_t thread;
    auto* call = new std::function<void()> (fn);
    const int made = pthread_create (&thread, &attr, [] (void* arg) -> void* {
        std::unique_ptr<std::function<void()>> f (static_cast<std::function<void()>*> (arg));
        (*f)();
        return nullptr;
    }, call);
    pthread_attr_destroy (&attr);
    if (made != 0)
    {
        delete call;
        throw std::runtime_error ("no thread");
    }
    pthread_join (thread, nullptr);
}
} // namespace quen::test
