#pragma once
// The status line's texts.

#include <string_view>

namespace device_link {

// Every text that can stand in StatusText. The open sequence's outcomes have no leading
// space; the poll tick's two have one.
inline constexpr std::string_view kOpenOk = "Open OK";
inline constexpr std::string_view kOpenFailed = "Open Failed";
inline constexpr std::string_view kPurgeFailed = "Purge Failed";
inline constexpr std::string_view kSetBaudRateFailed = "SetBaudRate Failed";
inline constexpr std::string_view kSetDataCharacteristicsFailed = "SetDataCharacteristics Failed";
inline constexpr std::string_view kSetFlowControlFailed = "SetFlowControl Failed";
inline constexpr std::string_view kSetTimeoutFailed = "SetTimeout Failed";
inline constexpr std::string_view kRecBufferEmpty = " Rec Buffer Empty";
inline constexpr std::string_view kReadOk = " Read OK";

}  // namespace device_link
