#pragma once
// The device link (DeviceLink): the program's one connection to the serial device and the
// data that the window's handlers share with it. The file's name, spelling included, is the
// module's fixed name.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "D2xxLibrary.h"
#include "D2xxTypes.h"
#include "StatusTexts.h"

namespace device_link {

inline constexpr std::size_t kReceiveBufferSize = 256;

// The fixed line settings.
inline constexpr int kDeviceNumber = 0;
inline constexpr FT_ULONG kBaudRate = 9600;
inline constexpr FT_UCHAR kWordLength = FT_BITS_7;
inline constexpr FT_UCHAR kStopBits = FT_STOP_BITS_2;
inline constexpr FT_UCHAR kParity = FT_PARITY_SPACE;
inline constexpr FT_USHORT kFlowControl = FT_FLOW_NONE;
inline constexpr FT_ULONG kReadTimeoutMs = 1000;
inline constexpr FT_ULONG kWriteTimeoutMs = 0;

/// The link data and the open sequence. One instance lives for the whole run; every D2XX call
/// goes through the library it was given.
class DeviceLink {
public:
    explicit DeviceLink(D2xxLibrary& d2xx) : m_d2xx(d2xx) {}

    /// Closes the handle (result ignored), opens device 0 and applies the line settings,
    /// stopping at the first failure; leaves exactly one outcome text in StatusText.
    void OpenDevice();
    /// Closes the handle (result ignored), then runs OpenDevice.
    void ReopenDevice();

    /// The device half of a poll tick: writes the pending command, if any, and clears it; asks
    /// how much is queued; reads at most one receive buffer's worth and appends it to
    /// ReceivedText. Sets StatusText to " Rec Buffer Empty" or " Read OK". Returns false at the
    /// first failed operation, leaving StatusText as it was, for the tick to reopen the device.
    bool exchange();

    /// Not part of the link data: why the last OpenDevice could not open the device, as the
    /// library tells it (empty after an open that worked, or from a library that cannot say).
    /// Asked for once per OpenDevice, after FT_Open.
    const std::string& lastOpenReason() const { return m_lastOpenReason; }

    FT_HANDLE DeviceHandle = nullptr;
    std::string PendingCommand;
    FT_DWORD BytesWritten = 0;
    std::string ReceivedText;
    std::array<char, kReceiveBufferSize> ReceiveBuffer{};
    FT_DWORD BytesReturned = 0;
    FT_DWORD QueueCount = 0;
    std::string StatusText;

private:
    std::string_view openAndConfigure();

    D2xxLibrary& m_d2xx;
    std::string m_lastOpenReason;
};

}  // namespace device_link
