#pragma once
// A float array on a 64-byte boundary (a cache line, and the widest SIMD load), for the
// transforms and spectra of the FFT engine and the convolver, and the long lines of the delay.
// Sized on the message thread; the audio thread only reads and writes the samples. Storage that
// grows comes zeroed from calloc, which hands over fresh pages from the system as they are
// (zeros) instead of writing them: a buffer costs its page faults as it is first written, and
// one that is never reached (a delay line while the delay is off) none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace veldra::dsp
{
class AlignedBuffer
{
public:
    static constexpr std::size_t alignment = 64;

    AlignedBuffer() noexcept = default;
    explicit AlignedBuffer (std::size_t n) { assignZeros (n); }
    ~AlignedBuffer() { release(); }

    AlignedBuffer (AlignedBuffer&& other) noexcept
        : block (std::exchange (other.block, nullptr)), ptr (std::exchange (other.ptr, nullptr)), count (std::exchange (other.count, 0)),
          capacity (std::exchange (other.capacity, 0)) {}
    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
            block = std::exchange (other.block, nullptr);
            ptr = std::exchange (other.ptr, nullptr);
            count = std::exchange (other.count, 0);
            capacity = std::exchange (other.capacity, 0);
        }
        return *this;
    }
    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    // n zeros; storage already large enough is reused. Throws std::bad_alloc when it cannot grow.
    void assignZeros (std::size_t n)
    {
        if (n > capacity)
        {
            // calloc's own alignment is 16 bytes: the block has room to start on the boundary.
            if (n > (SIZE_MAX - alignment) / sizeof (float))
                throw std::bad_alloc();
            void* grown = std::calloc (n * sizeof (float) + alignment, 1);
            if (grown == nullptr)
                throw std::bad_alloc();
            release();
            block = grown;
            const auto at = (reinterpret_cast<std::uintptr_t> (grown) + alignment - 1) / alignment * alignment;
            ptr = reinterpret_cast<float*> (at);
            capacity = count = n;
            return;
        }
        count = n;
        if (n > 0)
            std::memset (ptr, 0, n * sizeof (float));
    }

    void clear() noexcept
    {
        if (count > 0)
            std::memset (ptr, 0, count * sizeof (float));
    }

    void release() noexcept
    {
        std::free (block);
        block = nullptr;
        ptr = nullptr;
        count = capacity = 0;
    }

    float* data() noexcept { return ptr; }
    const float* data() const noexcept { return ptr; }
    std::size_t size() const noexcept { return count; }
    float& operator[] (std::size_t i) noexcept { return ptr[i]; }
    const float& operator[] (std::size_t i) const noexcept { return ptr[i]; }

private:
    void* block = nullptr;   // as calloc gave it, for free
    float* ptr = nullptr;
    std::size_t count = 0, capacity = 0;
};
} // namespace veldra::dsp
