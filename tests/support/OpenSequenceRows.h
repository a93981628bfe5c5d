#pragma once
// The open sequence as the fake device records it, and its seven outcomes: which operation is
// made to fail, the status text it leaves, and how much of the sequence ran. Shared by the
// tests of the sequence on the in-process fake and through a library file.

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"

namespace test_support {

inline const std::vector<std::string> kFullOpenSequence = {
    "FT_Close h0",
    "FT_Open 0",
    "FT_Purge h1 1",
    "FT_SetBaudRate h1 9600",
    "FT_SetDataCharacteristics h1 7 2 4",
    "FT_SetFlowControl h1 0 0 0",
    "FT_SetTimeouts h1 1000 0",
};

struct OpenOutcomeRow {
    const char* name;
    const char* failing;  // operation made to fail, or "" for none
    const char* status;
    std::size_t callsMade;  // how much of the full sequence ran
};

inline constexpr std::array kOpenOutcomeRows = {
    OpenOutcomeRow{"OpenOk", "", "Open OK", 7},
    OpenOutcomeRow{"OpenFailed", "FT_Open", "Open Failed", 2},
    OpenOutcomeRow{"PurgeFailed", "FT_Purge", "Purge Failed", 3},
    OpenOutcomeRow{"SetBaudRateFailed", "FT_SetBaudRate", "SetBaudRate Failed", 4},
    OpenOutcomeRow{"SetDataCharacteristicsFailed", "FT_SetDataCharacteristics",
                   "SetDataCharacteristics Failed", 5},
    OpenOutcomeRow{"SetFlowControlFailed", "FT_SetFlowControl", "SetFlowControl Failed", 6},
    OpenOutcomeRow{"SetTimeoutFailed", "FT_SetTimeouts", "SetTimeout Failed", 7},
};

/// The first `count` calls of the full sequence.
inline std::vector<std::string> firstOpenCalls(std::size_t count) {
    return {kFullOpenSequence.begin(),
            kFullOpenSequence.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace test_support
