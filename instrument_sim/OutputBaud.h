#pragma once
// The output speed of a tty as the kernel keeps it, speeds without a B constant included.

#include <cstdint>
#include <optional>

namespace instrument_sim {

/// The output speed in baud as the kernel keeps it, or empty where it cannot be asked.
std::optional<std::uint32_t> readOutputBaud(int fd);

}  // namespace instrument_sim
