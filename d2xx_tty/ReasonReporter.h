#pragma once
// Tells the user why a device cannot be opened: one line each time the reason changes, not
// one per attempt (a program that retries every tick would flood its journal otherwise).

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "D2xxExports.h"
#include "OpenReason.h"

/// Why device 0 could not be opened (ReasonExport.cpp); see Velmora_GetLastOpenReason_Fn.
extern "C" D2XX_EXPORT FT_STATUS D2XX_CALL Velmora_GetLastOpenReason(char* buffer, FT_DWORD size,
                                                                     FT_DWORD* needed);

namespace d2xx_tty {

class ReasonReporter {
public:
    /// `emit` receives each line, newline included.
    ReasonReporter(std::string prefix, std::function<void(const std::string&)> emit);

    /// Device `deviceNumber` could not be opened, or its line went down: emits the reason
    /// unless it is the one emitted last.
    void failed(int deviceNumber, const OpenReason& reason);
    /// Whether the line emitted last was for device `deviceNumber` with a reason of `kind`
    /// on `path`: then finding the details again (the holders of a busy tty) can be spared.
    bool toldLast(int deviceNumber, OpenReasonKind kind, const std::string& path) const;
    /// Device `deviceNumber` is open at `path`: the next failure is news again.
    void opened(int deviceNumber, const std::string& path);
    /// Whether device `deviceNumber` was last opened at `path`.
    bool openedBefore(int deviceNumber, const std::string& path) const;
    /// The path device `deviceNumber` was last opened at; empty if never.
    std::string lastPath(int deviceNumber) const;
    /// Why device `deviceNumber` could not be opened, in the words of its last line without
    /// the prefix and newline: empty if it never failed or has been opened since. Kept for
    /// devices 0 to kKeptReasons - 1 only, so that a caller trying every number up to
    /// 2^31 leaves no trail of reasons behind.
    std::string lastReason(int deviceNumber) const;
    static constexpr int kKeptReasons = 16;

private:
    mutable std::mutex m_mutex;
    std::string m_prefix;
    std::function<void(const std::string&)> m_emit;
    std::optional<std::pair<int, OpenReason>> m_last;
    std::map<int, std::string> m_openedAt;
    std::map<int, OpenReason> m_reasons;  ///< each kept device's reason, until it opens
};

/// The reporter behind the exported operations: writes to standard error, each line
/// prefixed with this library's file name.
ReasonReporter& reasonReporter();

/// Writes `line` to standard error, whatever is on descriptor 2, in one call where it has room:
/// a closed pipe raises no SIGPIPE, a closed descriptor is no error, and a full pipe or socket
/// that nobody reads, or a signal, cuts the line short (or drops it) after a moment at most.
void writeToStandardError(const std::string& line);

/// The file name of the library or program this code is part of.
std::string ownFileName();

}  // namespace d2xx_tty
