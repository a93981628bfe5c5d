#pragma once

#include <array>
#include <string_view>

namespace device_link {

// Every text that can stand in StatusText. The open sequence's outcomes have no leading
// space; the poll cycle's two have one.
inline constexpr std::string_view kOpenOk = "Open OK";
inline constexpr std::string_view kOpenFailed = "Open Failed";
inline constexpr std::string_view kPurgeFailed = "Purge Failed";
inline constexpr std::string_view kSetBaudRateFailed = "SetBaudRate Failed";
inline constexpr std::string_view kSetDataCharacteristicsFailed = "SetDataCharacteristics Failed";
inline constexpr std::string_view kSetFlowControlFailed = "SetFlowControl Failed";
inline constexpr std::string_view kSetTimeoutFailed = "SetTimeout Failed";
inline constexpr std::string_view kRecBufferEmpty = " Rec Buffer Empty";
inline constexpr std::string_view kReadOk = " Read OK";

inline constexpr std::array<std::string_view, 9> kStatusTexts = {
    kOpenOk,
    kOpenFailed,
    kPurgeFailed,
    kSetBaudRateFailed,
    kSetDataCharacteristicsFailed,
    kSetFlowControlFailed,
    kSetTimeoutFailed,
    kRecBufferEmpty,
    kReadOk,
};

constexpr bool isStatusText(std::string_view text) {
    for (std::string_view known : kStatusTexts)
        if (known == text) return true;
    return false;
}

}  // namespace device_link
