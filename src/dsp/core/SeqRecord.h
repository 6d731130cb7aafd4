#pragma once
// A small record published by one writer thread and read by the audio thread without locks
// and without tearing: a sequence counter that is odd while a write is in progress, and the
// record's bytes held in atomic words so neither side ever touches plain shared memory.
//
// Writer (one thread at a time): publish(value). Reader (the audio thread): read(out) copies
// the record and answers true when the copy is whole; on false the reader keeps what it had
// and tries again next block. `sequence()` / 2 counts the publications (a generation number).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace veldra::dsp
{
template <typename T>
class SeqRecord
{
    static_assert (std::is_trivially_copyable_v<T>, "a published record must be plain data");
    static constexpr size_t numWords = (sizeof (T) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

public:
    SeqRecord() { publish (T {}); seq.store (0, std::memory_order_relaxed); }
    explicit SeqRecord (const T& initial) { publish (initial); seq.store (0, std::memory_order_relaxed); }

    // Each word is stored with release after the sequence turned odd, and read with acquire
    // before the sequence is checked again, so a reader that sees any new word also sees the
    // odd or the newer sequence (no fences needed, and thread sanitisers can follow it).
    void publish (const T& value) noexcept
    {
        std::array<std::uint64_t, numWords> raw {};
        std::memcpy (raw.data(), static_cast<const void*> (&value), sizeof (T));
        const std::uint32_t s = seq.fetch_add (1, std::memory_order_relaxed);
        for (size_t i = 0; i < numWords; ++i)
            words[i].store (raw[i], std::memory_order_release);
        seq.store (s + 2, std::memory_order_release);
    }

    bool read (T& out) const noexcept
    {
        const std::uint32_t before = seq.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;
        std::array<std::uint64_t, numWords> raw {};
        for (size_t i = 0; i < numWords; ++i)
            raw[i] = words[i].load (std::memory_order_acquire);
        if (seq.load (std::memory_order_relaxed) != before)
            return false;
        std::memcpy (static_cast<void*> (&out), raw.data(), sizeof (T));
        return true;
    }

    std::uint32_t sequence() const noexcept { return seq.load (std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> seq { 0 };
    std::array<std::atomic<std::uint64_t>, numWords> words {};
};
} // namespace veldra::dsp
