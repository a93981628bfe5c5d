#include "Public_Delarations.h"

#include <algorithm>

namespace device_link {

std::string_view DeviceLink::openAndConfigure() {
    if (m_d2xx.FT_Open(kDeviceNumber, &DeviceHandle) != FT_OK) return kOpenFailed;
    if (m_d2xx.FT_Purge(DeviceHandle, FT_PURGE_RX) != FT_OK) return kPurgeFailed;
    if (m_d2xx.FT_SetBaudRate(DeviceHandle, kBaudRate) != FT_OK) return kSetBaudRateFailed;
    if (m_d2xx.FT_SetDataCharacteristics(DeviceHandle, kWordLength, kStopBits, kParity) != FT_OK)
        return kSetDataCharacteristicsFailed;
    if (m_d2xx.FT_SetFlowControl(DeviceHandle, kFlowControl, 0, 0) != FT_OK)
        return kSetFlowControlFailed;
    if (m_d2xx.FT_SetTimeouts(DeviceHandle, kReadTimeoutMs, kWriteTimeoutMs) != FT_OK)
        return kSetTimeoutFailed;
    return kOpenOk;
}

void DeviceLink::OpenDevice() {
    // Fails on handle 0 at start and right after ReopenDevice's own close; that is expected.
    m_d2xx.FT_Close(DeviceHandle);
    StatusText = openAndConfigure();
    m_d2xx.lastOpenReason(m_lastOpenReason);
}

void DeviceLink::ReopenDevice() {
    m_d2xx.FT_Close(DeviceHandle);
    OpenDevice();
}

bool DeviceLink::exchange() {
    if (!PendingCommand.empty()) {
        if (m_d2xx.FT_Write(DeviceHandle, PendingCommand.data(),
                            static_cast<FT_DWORD>(PendingCommand.size()), &BytesWritten) != FT_OK)
            return false;
        PendingCommand.clear();
    }
    if (m_d2xx.FT_GetQueueStatus(DeviceHandle, &QueueCount) != FT_OK) return false;
    if (QueueCount == 0) {
        StatusText = kRecBufferEmpty;
        return true;
    }
    // A read never asks for more than the buffer holds; the rest stays queued for the next tick.
    const FT_DWORD request =
        std::min<FT_DWORD>(QueueCount, static_cast<FT_DWORD>(ReceiveBuffer.size()));
    BytesReturned = 0;
    if (m_d2xx.FT_Read(DeviceHandle, ReceiveBuffer.data(), request, &BytesReturned) != FT_OK)
        return false;
    StatusText = kReadOk;
    // A library that claims more than was asked for gets only what fits.
    const FT_DWORD received = std::min(BytesReturned, request);
    ReceivedText.append(ReceiveBuffer.data(), received);
    return true;
}

}  // namespace device_link
