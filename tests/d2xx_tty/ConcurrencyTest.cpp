#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "D2xxTestSupport.h"
#include "HandleRegistry.h"

namespace {

using namespace d2xx_tty_test;

TEST(D2xxConcurrency, ThreadsOpeningAndClosingKeepTheRegistryWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::string list;
    for (int i = 0; i < kThreads; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        list += (i != 0 ? ":" : "") + ptys.back()->slavePath();
    }
    ScopedPorts ports(list);
    const std::size_t openBefore = d2xx_tty::registry().size();

    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                FT_HANDLE handle = nullptr;
                FT_DWORD queued = 0;
                if (FT_Open(i, &handle) != FT_OK || FT_SetTimeouts(handle, 10, 10) != FT_OK ||
                    FT_GetQueueStatus(handle, &queued) != FT_OK || FT_Close(handle) != FT_OK ||
                    FT_Close(handle) != FT_INVALID_HANDLE) {
                    ++failures;
                }
            }
        });
    }
    std::thread prober([&] {
        int local = 0;
        while (!done) {
            if (FT_Close(&local) != FT_INVALID_HANDLE) ++failures;
        }
    });
    for (std::thread& t : threads) t.join();
    done = true;
    prober.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(d2xx_tty::registry().size(), openBefore);
}

}  // namespace
