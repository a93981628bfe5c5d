// Kept apart: <asm/termbits.h> cannot share a translation unit with <termios.h>.
#include "OutputBaud.h"

#include <cstdint>
#include <optional>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace instrument_sim {

std::optional<std::uint32_t> readOutputBaud(int fd) {
#if defined(__linux__) && defined(TCGETS2)
    termios2 attributes{};
    if (ioctl(fd, TCGETS2, &attributes) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(attributes.c_ospeed);
#else
    (void)fd;
    return std::nullopt;
#endif
}

}  // namespace instrument_sim
