#include "TestDeadLineFloor.h"

#include <atomic>

#include "PortWrite.h"

namespace {
// A writer thread reads it while the test thread may set it.
std::atomic<std::chrono::milliseconds::rep> floorMs{d2xx_tty::kDeadLineFloor.count()};
}  // namespace

std::chrono::milliseconds d2xx_tty::deadLineFloor() {
    return std::chrono::milliseconds(floorMs.load());
}

namespace d2xx_tty_test {

std::chrono::milliseconds setDeadLineFloor(std::chrono::milliseconds floor) {
    return std::chrono::milliseconds(floorMs.exchange(floor.count()));
}

}  // namespace d2xx_tty_test
