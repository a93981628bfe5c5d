#pragma once
// The console lines through which the guest check talks to the host-side driver. Each line
// carries kMarker, so that the host finds it among kernel messages, and goes out in one
// write(2), so that nothing the kernel prints can land inside it.

#include <chrono>
#include <string>
#include <string_view>

#include "D2xxTypes.h"

namespace qemu_guest {

inline constexpr std::string_view kMarker = "VELMORA-QEMU ";

class Report {
public:
    /// "STEP <name> OK|FAIL <detail>"; returns `ok`.
    bool step(std::string_view name, bool ok, const std::string& detail = {});
    /// "WAIT <what>": asks the host to act; the guest then watches for the effect itself.
    void wait(std::string_view what);
    void note(std::string_view text);
    /// "DONE <passed> <failed>"; returns the exit status for main().
    int done();

private:
    void line(std::string_view kind, std::string_view text);

    int m_passed = 0;
    int m_failed = 0;
};

/// "FT_OK", "FT_IO_ERROR", ... or the number.
std::string statusName(FT_STATUS status);

class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace qemu_guest
