// Kept apart: <asm/termbits.h> cannot share a translation unit with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace test_support {

bool setCustomSpeed(int fd, std::uint32_t baud) {
    termios2 attributes{};
    if (ioctl(fd, TCGETS2, &attributes) != 0) return false;
    attributes.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    attributes.c_cflag |= BOTHER;
    attributes.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    attributes.c_cflag |= BOTHER << IBSHIFT;
    attributes.c_ispeed = baud;
    attributes.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &attributes) == 0;
}

}  // namespace test_support
