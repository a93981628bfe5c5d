#pragma once
// The dead-line floor of the library's tests' build: the product's (kDeadLineFloor) until a
// test sets another one, for as long as a ScopedDeadLineFloor lives. TestDeadLineFloor.cpp
// links in place of the library's own floor (tests/d2xx_tty/CMakeLists.txt).

#include <chrono>

namespace d2xx_tty_test {

/// Sets the floor every port's writes use; returns the one it replaces.
std::chrono::milliseconds setDeadLineFloor(std::chrono::milliseconds floor);

class ScopedDeadLineFloor {
public:
    explicit ScopedDeadLineFloor(std::chrono::milliseconds floor)
        : m_previous(setDeadLineFloor(floor)) {}
    ~ScopedDeadLineFloor() { setDeadLineFloor(m_previous); }
    ScopedDeadLineFloor(const ScopedDeadLineFloor&) = delete;
    ScopedDeadLineFloor& operator=(const ScopedDeadLineFloor&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

}  // namespace d2xx_tty_test
