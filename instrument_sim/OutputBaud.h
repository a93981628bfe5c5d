#pragma once

#include <cstdint>
#include <optional>

namespace instrument_sim {

/// The output speed in baud as the kernel keeps it, or empty where it cannot be asked.
std::optional<std::uint32_t> readOutputBaud(int fd);

}  // namespace instrument_sim
