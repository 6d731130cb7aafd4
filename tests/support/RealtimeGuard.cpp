#include "RealtimeGuard.h"

#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Per-thread state: plain thread_local ints, so reading them never allocates.
thread_local bool armed = false;
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;
thread_local std::int64_t lockCount = 0;

void* countedAlloc (std::size_t size, std::size_t alignment)
{
    if (armed)
        ++allocationCount;
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment <= alignof (std::max_align_t))
        p = std::malloc (size);
    else if (posix_memalign (&p, alignment, size) != 0)
        p = nullptr;
    return p;
}

void countedFree (void* p)
{
    if (p != nullptr && armed)
        ++freeCount;
    std::free (p);
}
} // namespace

namespace quen::test
{
RealtimeGuard::RealtimeGuard() { resetCounts(); armed = true; }
RealtimeGuard::~RealtimeGuard() { armed = false; }
std::int64_t RealtimeGuard::allocations() const { return allocationCount; }
std::int64_t RealtimeGuard::frees() const { return freeCount; }
std::int64_t RealtimeGuard::locks() const { return lockCount; }
void RealtimeGuard::resetCounts() { allocationCount = freeCount = lockCount = 0; }

RealtimeGuardPause::RealtimeGuardPause() : wasArmed (armed) { armed = false; }
RealtimeGuardPause::~RealtimeGuardPause() { armed = wasArmed; }
} // namespace quen::test

// Global allocation functions. Every form forwards to countedAlloc / countedFree.
void* operator new (std::size_t n)
{
    if (void* p = countedAlloc (n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n)
{
    if (void* p = countedAlloc (n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t n, std::align_val_t a)
{
    if (void* p = countedAlloc (n, static_cast<std::size_t> (a))) return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    if (void* p = countedAlloc (n, static_cast<std::size_t> (a))) return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc (n, 0); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

// Mutex locks: interpose the pthread entry points and forward to the real ones.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (armed)
        ++lockCount;
    return real (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    if (armed)
        ++lockCount;
    return real (m);
}
