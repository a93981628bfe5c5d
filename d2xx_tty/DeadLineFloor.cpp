// The product's dead-line floor, alone in its object so that the tests' build of the library
// can link another one in its place (tests/d2xx_tty/CMakeLists.txt).

#include "PortWrite.h"

namespace d2xx_tty {

std::chrono::milliseconds deadLineFloor() {
    return kDeadLineFloor;
}

}  // namespace d2xx_tty
