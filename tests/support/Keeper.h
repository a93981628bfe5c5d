#pragma once
// Another program that keeps something open: a child process, named as a program is in
// /proc, that runs `hold` (which opens something and says whether it worked), tells the test,
// and keeps what it opened until the Keeper goes; then it runs `release` and ends.

#include <sys/types.h>

#include <functional>

namespace test_support {

class Keeper {
public:
    /// Returns once the child has run `hold`. Both functions run in the child only.
    Keeper(const char* name, const std::function<bool()>& hold,
           const std::function<void()>& release = {});
    /// Lets the child run `release` and end, and reaps it.
    ~Keeper();
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    /// What `hold` said.
    bool held() const { return m_held; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_release = -1;  ///< the child waits for this pipe's end of file
    bool m_held = false;
};

}  // namespace test_support
