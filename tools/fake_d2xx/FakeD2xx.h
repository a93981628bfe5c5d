#pragma once
// An in-process D2XX device for tests: records every call with its arguments, fails any chosen
// operation, and serves a receive queue the test fills.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "D2xxLibrary.h"

namespace fake_d2xx {

struct State {
    std::vector<std::string> calls;  ///< e.g. "FT_Close h0", "FT_Open 0", "FT_Write h1 49 44 0D"
    std::set<std::string> failing;   ///< operations that return FT_IO_ERROR (FT_Open: not found)
    std::string received;            ///< the device's receive queue
    std::string written;             ///< every byte written so far
    std::optional<FT_DWORD> reportedQueue;  ///< queue count to report instead of the real one
    std::optional<FT_DWORD> readLimit;      ///< most bytes one read returns
    std::optional<FT_DWORD> claimedRead;    ///< count a read reports, whatever it moved
    std::optional<FT_DWORD> writeLimit;     ///< count a write reports as written
    std::string replyToCommand;             ///< queued for reception whenever a write ends with CR
    FT_DWORD largestReadRequest = 0;
    std::size_t opens = 0;
    FT_HANDLE openHandle = nullptr;
    std::string logFile;  ///< when set, every call is appended to this file too
};

/// The one fake device of this process (or of the test library that contains it).
State& state();
void reset();
/// A table of the fake's ten operations.
device_link::D2xxTable table();

/// The calls recorded since `from`, without their arguments.
std::vector<std::string> callNames(std::size_t from = 0);

}  // namespace fake_d2xx
