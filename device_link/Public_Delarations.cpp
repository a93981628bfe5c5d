#include "Public_Delarations.h"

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

}  // namespace device_link
