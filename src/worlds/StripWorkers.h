#pragma once
// A few threads that share one job between them and the caller: run hands each of `count`
// strips to whichever of them asks first and returns when all are done. The caller takes strips
// too, so a thread the system is slow to wake costs at most the strip it took, never a wait for
// its start. Made once, ahead of the work (it starts its threads); run itself allocates
// nothing. One caller at a time.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace veldra::corlen
{
class StripWorkers
{
public:
    // count strips, count - 1 threads (at least one strip).
    explicit StripWorkers (int count);
    ~StripWorkers();

    StripWorkers (const StripWorkers&) = delete;
    StripWorkers& operator= (const StripWorkers&) = delete;

    int count() const noexcept { return strips; }

    // job (strip) once for every strip in [0, count), on any of the threads and the caller.
    template <typename Job> void run (Job& job)
    {
        runJob ([] (void* j, int strip) { (*static_cast<Job*> (j)) (strip); }, &job);
    }

private:
    using Call = void (*) (void*, int);
    void runJob (Call call, void* job);
    void work();
    // Takes and runs the job's strips until none is left (`lock` not held); false when the job
    // of `seen` has ended.
    void takeStrips (std::uint64_t seen);

    int strips = 1;
    std::mutex lock;
    std::condition_variable start, finished;
    // Under `lock`: the job's number, its next strip to take and the strips finished.
    std::uint64_t generation = 0;
    int nextStrip = 0, finishedStrips = 0;
    bool quit = false;
    Call call = nullptr;
    void* job = nullptr;
    std::vector<std::thread> threads;
};
} // namespace veldra::corlen
