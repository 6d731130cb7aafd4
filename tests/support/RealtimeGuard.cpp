/*
 * Counts allocations, frees and mutex locks by replacing the global operator new and delete, the C
 * allocator on glibc and two pthread lock functions. Each replacement looks at the calling
 * thread's `armed` flag, adds to that thread's counters and passes the work on to the real
 * function. RealtimeGuard sets the flag and RealtimeGuardPause lifts it for a scope.
 * EveryThreadNewDelete works apart from the flag, through atomics that operator new and delete
 * update from whichever thread calls them.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Per-thread state: plain thread_local ints, so reading them never allocates.
thread_local bool armed = false;
// Takes in both operator new and direct calls of the C allocator; newCount below holds the
// operator new share of it.
thread_local std::int64_t allocationCount = 0;
thread_local std::int64_t freeCount = 0;
thread_local std::int64_t lockCount = 0;
thread_local std::int64_t newCount = 0;      // operator new / delete only
thread_local std::int64_t deleteCount = 0;

// Every thread's operator new / delete, while an EveryThreadNewDelete lives.
std::atomic<int> everyThreadScopes { 0 };
// One pair of totals for the whole process, shared by all scopes that are alive.
std::atomic<std::int64_t> everyThreadNew { 0 }, everyThreadDelete { 0 };

// The C allocator itself is counted too (below), so operator new counts once and calls the
// allocator with counting paused.
struct Uncounted
{
    // Keeps the earlier state instead of arming on exit, so a thread that was not armed stays so.
    // Without this pause a single `new int` would count twice on glibc, once in countedAlloc and
    // again in the malloc it calls.
    Uncounted() : was (armed) { armed = false; }
    ~Uncounted() { armed = was; }
    bool was;
};

// Returns nullptr on failure and leaves it to the operator to throw or to pass that on. An
// alignment of 0 means no special demand and leads to malloc; where max_align_t is aligned to 16,
// a request for 64 goes to posix_memalign.
void* countedAlloc (std::size_t size, std::size_t alignment)
{
    if (armed)
    {
        ++allocationCount;
        ++newCount;
    }
    if (everyThreadScopes.load (std::memory_order_relaxed) > 0)
        everyThreadNew.fetch_add (1, std::memory_order_relaxed);
    // Must come after the counting above, since it clears `armed`.
    Uncounted pause;
    // operator new has to give a non-null pointer even for zero bytes, whereas malloc (0) may
    // return null, which would be taken for a failure.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment <= alignof (std::max_align_t))
        p = std::malloc (size);
    else if (posix_memalign (&p, alignment, size) != 0)
        p = nullptr;
    return p;
}

// Deleting a null pointer is not counted, as no allocation stands against it; otherwise the new
// and delete counts would not balance. std::free takes memory from malloc and posix_memalign
// alike, so the aligned and the plain deletes can share this function.
void countedFree (void* p)
{
    if (p != nullptr && armed)
    {
        ++freeCount;
        ++deleteCount;
    }
    if (p != nullptr && everyThreadScopes.load (std::memory_order_relaxed) > 0)
        everyThreadDelete.fetch_add (1, std::memory_order_relaxed);
    Uncounted pause;
    std::free (p);
}
} // namespace

namespace quen::test
{
// Flag and counters belong to the thread, so a guard has to be made, read and destroyed on the
// same one. Guards do not nest: an inner one zeroes the counts and leaves the thread unarmed when
// it ends. Use RealtimeGuardPause for an inner scope.
RealtimeGuard::RealtimeGuard() { resetCounts(); armed = true; }
RealtimeGuard::~RealtimeGuard() { armed = false; }
std::int64_t RealtimeGuard::allocations() const { return allocationCount; }
std::int64_t RealtimeGuard::frees() const { return freeCount; }
std::int64_t RealtimeGuard::locks() const { return lockCount; }
std::int64_t RealtimeGuard::newCalls() const { return newCount; }
std::int64_t RealtimeGuard::deleteCalls() const { return deleteCount; }
void RealtimeGuard::resetCounts() { allocationCount = freeCount = lockCount = newCount = deleteCount = 0; }

// Starting a scope zeroes the shared totals, also for a scope that is already running. The scope
// number is raised last, so counting begins from the cleared totals.
EveryThreadNewDelete::EveryThreadNewDelete()
{
    everyThreadNew.store (0);
    everyThreadDelete.store (0);
    everyThreadScopes.fetch_add (1);
}
EveryThreadNewDelete::~EveryThreadNewDelete() { everyThreadScopes.fetch_sub (1); }
std::int64_t EveryThreadNewDelete::newCalls() const { return everyThreadNew.load(); }
std::int64_t EveryThreadNewDelete::deleteCalls() const { return everyThreadDelete.load(); }

// Leaves the counters as they are and restores the earlier flag, so pauses may nest or be used on
// an unarmed thread.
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
// The nothrow forms hand the null pointer of a failed allocation to the caller.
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
    // RTLD_NEXT finds the next definition after this one in the search order. A plain call by name
    // would come back here and recurse without end. The static keeps the address, so the lookup
    // happens once.
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (armed)
        ++lockCount;
    return real (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    // Counts the attempt, whether or not the mutex is then obtained.
    if (armed)
        ++lockCount;
    return real (m);
}

// The C allocator: Eigen, FFTW and C libraries allocate with malloc, not operator new. glibc's
// own entry points do the work; the sanitiser builds keep their interceptors instead.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t n)
{
    if (armed)
        ++allocationCount;
    return __libc_malloc (n);
}
void* calloc (std::size_t count, std::size_t n)
{
    if (armed)
        ++allocationCount;
    return __libc_calloc (count, n);
}
void* realloc (void* p, std::size_t n)
{
    // One allocation and no free for each call, even when the block grows in place or moves, so
    // frees() need not match allocations() in code that uses realloc.
    if (armed)
        ++allocationCount;
    return __libc_realloc (p, n);
}
int posix_memalign (void** out, std::size_t alignment, std::size_t n)
{
    if (armed)
        ++allocationCount;
    void* p = __libc_memalign (alignment, n);
    // The error is the return value, and `*out` keeps its old content.
    if (p == nullptr)
        return 12;   // ENOMEM
    *out = p;
    return 0;
}
void* aligned_alloc (std::size_t alignment, std::size_t n)
{
    if (armed)
        ++allocationCount;
    return __libc_memalign (alignment, n);
}
void* memalign (std::size_t alignment, std::size_t n)
{
    if (armed)
        ++allocationCount;
    return __libc_memalign (alignment, n);
}
void free (void* p)
{
    // free (nullptr) does nothing, so it is left out, as in countedFree.
    if (p != nullptr && armed)
        ++freeCount;
    __libc_free (p);
}
}
#endif
