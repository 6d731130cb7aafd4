#pragma once
// Counts what the audio thread must never do: allocate, free or lock a mutex.
//
//   quen::test::RealtimeGuard guard;     // arms counting on this thread
//   stage.process (buffer, n);
//   EXPECT_EQ (guard.allocations(), 0);
//   EXPECT_EQ (guard.locks(), 0);
//
// The counters replace the global operator new/delete and the C allocator (malloc, calloc,
// realloc, posix_memalign, aligned_alloc, free; not in sanitiser builds, whose runtimes own
// them) and interpose pthread_mutex_lock, so they see std::vector growth, std::function
// captures, Eigen and FFTW allocations, std::mutex and most library locks.
// Only the arming thread is counted; other threads run untouched.
#include <cstdint>

namespace quen::test
{
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();
    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    std::int64_t allocations() const;
    std::int64_t frees() const;
    std::int64_t locks() const;
    // operator new / delete alone (C++ objects), for balance checks that C-level caches of
    // libraries would blur.
    std::int64_t newCalls() const;
    std::int64_t deleteCalls() const;
    void resetCounts();
};

// Counts operator new and delete on every thread while it lives, for balance checks of work
// that spreads over threads (what one thread allocates another may free). Sanitiser builds
// count nothing, as above.
class EveryThreadNewDelete
{
public:
    EveryThreadNewDelete();
    ~EveryThreadNewDelete();
    EveryThreadNewDelete (const EveryThreadNewDelete&) = delete;
    EveryThreadNewDelete& operator= (const EveryThreadNewDelete&) = delete;

    std::int64_t newCalls() const;
    std::int64_t deleteCalls() const;
};

// A scope that suspends counting (for test bookkeeping inside an armed region).
class RealtimeGuardPause
{
public:
    RealtimeGuardPause();
    ~RealtimeGuardPause();
private:
    bool wasArmed;
};
} // namespace quen::test
