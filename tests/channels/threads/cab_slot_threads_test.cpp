// The cabinet slot conditioning 44.1 kHz impulses for a 48 kHz convolver over and over (trim and
// polarity changes between loads) while the audio thread runs blocks: the audio thread never
// allocates or locks, and everything it plays stays finite. Run under ThreadSanitizer.
#include "RealtimeGuard.h"
#include "channels/CabIrSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (CabSlotThreads, ConditioningAgainstTheAudioThread)
{
    veldra::dsp::Convolver convolver;
    ASSERT_TRUE (convolver.prepare (48000.0, 1, 64, 1.0));
    veldra::channels::CabIrSlot slot (convolver);
    slot.hostRate = 48000.0;
    std::vector<float> h (4410, 0.0f);
    for (std::size_t i = 0; i < h.size(); i += 31)
        h[i] = 0.5f / static_cast<float> (1 + i / 31);

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread message ([&] {
        for (int k = 0; ! stop.load(); ++k)
        {
            const std::lock_guard lock (slot.mutex);
            if (k % 3 == 0)
                slot.load (h, 44100.0);
            else
            {
                auto next = slot.shaping;
                next.trimOn = true;
                next.trim = k % 2 == 0 ? 0.5f : 0.25f;
                next.phaseInvert = ! next.phaseInvert;
                slot.setShaping (next);
            }
            while (! slot.commit() && ! stop.load())
            {
                slot.mutex.unlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                slot.mutex.lock();
            }
            loads.fetch_add (1);
        }
    });

    std::vector<float> x (64);
    quen::test::RealtimeGuard guard;
    // Blocks until the message thread has loaded a few impulses among them, however busy the
    // machine (bounded, so a stuck loader fails instead of hanging).
    for (int block = 0; (block < 2000 || loads.load() < 6) && block < 4'000'000; ++block)
    {
        for (int i = 0; i < 64; ++i)
            x[static_cast<std::size_t> (i)] = 0.1f * std::sin (0.01f * static_cast<float> (block * 64 + i));
        float* ch[] = { x.data() };
        convolver.engine.process (ch, ch, 64);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
    const auto allocations = guard.allocations(), locks = guard.locks();
    stop.store (true);
    message.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GE (loads.load(), 6);
}
