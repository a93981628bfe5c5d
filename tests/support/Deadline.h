#pragma once

#include <chrono>

namespace test_support {

/// Milliseconds left until `deadline`, never negative: a poll() timeout.
inline int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace test_support
