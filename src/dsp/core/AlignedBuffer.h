#pragma once
// A float array on a 64-byte boundary (a cache line, and the widest SIMD load), for the
// transforms and spectra of the FFT engine and the convolver. Sized on the message thread;
// the audio thread only reads and writes the samples.
#include <cstddef>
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
        : ptr (std::exchange (other.ptr, nullptr)), count (std::exchange (other.count, 0)), capacity (std::exchange (other.capacity, 0)) {}
    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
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
            const std::size_t bytes = (n * sizeof (float) + alignment - 1) / alignment * alignment;
            auto* grown = static_cast<float*> (std::aligned_alloc (alignment, bytes));
            if (grown == nullptr)
                throw std::bad_alloc();
            release();
            ptr = grown;
            capacity = n;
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
        std::free (ptr);
        ptr = nullptr;
        count = capacity = 0;
    }

    float* data() noexcept { return ptr; }
    const float* data() const noexcept { return ptr; }
    std::size_t size() const noexcept { return count; }
    float& operator[] (std::size_t i) noexcept { return ptr[i]; }
    const float& operator[] (std::size_t i) const noexcept { return ptr[i]; }

private:
    float* ptr = nullptr;
    std::size_t count = 0, capacity = 0;
};
} // namespace veldra::dsp
