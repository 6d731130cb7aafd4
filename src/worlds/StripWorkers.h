#pragma once
// A few threads that share one job between them and the caller: run hands each of `count`
// strips to one of them (strip 0 to the caller) and returns when all are done. Made once, ahead
// of the work (it starts its threads); run itself allocates nothing. One caller at a time.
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

    // job (strip) for every strip in [0, count), the caller taking strip 0.
    template <typename Job> void run (Job& job)
    {
        runJob ([] (void* j, int strip) { (*static_cast<Job*> (j)) (strip); }, &job);
    }

private:
    using Call = void (*) (void*, int);
    void runJob (Call call, void* job);
    void work (int strip);

    int strips = 1;
    std::mutex lock;
    std::condition_variable start, finished;
    std::uint64_t generation = 0;
    int pending = 0;
    bool quit = false;
    Call call = nullptr;
    void* job = nullptr;
    std::vector<std::thread> threads;
};
} // namespace veldra::corlen
