/*
 * Sets and reads a tty's speed as a plain number through termios2. Setting starts from the tty's
 * current settings, so that nothing but the speed is changed.
 */
#include "CustomBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace d2xx_tty {

void applyCustomBaudRate(termios2& t, FT_ULONG baudRate) {
    // CIBAUD left zero makes the input rate follow the output rate.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER;
    t.c_ispeed = baudRate;
    t.c_ospeed = baudRate;
}

int setCustomBaudRate(int fd, FT_ULONG baudRate) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    applyCustomBaudRate(t, baudRate);
    if (ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

int readOutputBaudRate(int fd, FT_ULONG& baudRate) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    baudRate = t.c_ospeed;
    return 0;
}

// Accepts a difference of up to 3 percent, the limit included: 3456 for a request of 115200. The
// products are 64-bit because high rates times 100 overflow 32 bits.
bool baudRateAccepted(FT_ULONG requested, FT_ULONG actual) {
    const std::uint64_t difference = requested > actual ? requested - actual : actual - requested;
    return difference * 100 <= std::uint64_t{requested} * 3;
}

}  // namespace d2xx_tty
