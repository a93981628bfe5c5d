#pragma once
// How received bytes are quoted in the simulator's log.

#include <string>
#include <string_view>

namespace instrument_sim {

/// Puts received bytes in double quotes for the log, one line whatever they hold: printable
/// ASCII stays, backslash and quote get a backslash, everything else becomes \xNN.
std::string quoteForLog(std::string_view bytes);

}  // namespace instrument_sim
