// The ten D2XX operations. Nothing may escape into the C caller, so each body runs inside
// guarded(); a handle is checked against the registry before anything else is touched.

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "D2xxExports.h"
#include "DeviceList.h"
#include "HandleRegistry.h"
#include "OpenReason.h"
#include "PortRead.h"
#include "PortWrite.h"
#include "ReasonReporter.h"
#include "TtyPort.h"

namespace {

using namespace d2xx_tty;

template <typename Body>
FT_STATUS guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return FT_INSUFFICIENT_RESOURCES;
    } catch (...) {
        return FT_OTHER_ERROR;
    }
}

// Runs `operation` on `port` unless the line is known to have hung up, and tells the user
// when it is the call that finds the hang-up. The operation's own call on the tty tells of
// it (EIO from an ioctl or a write, end of file from a read); after that, nothing reaches
// the tty again.
template <typename Operation>
FT_STATUS onLine(Port& port, Operation& operation) {
    if (port.hungUp) return FT_IO_ERROR;
    const FT_STATUS status = operation(port);
    if (port.hungUp) reasonReporter().failed(port.deviceNumber, vanishedReason(port.path));
    return status;
}

// Runs `operation` on the open, still connected port behind `handle`, with the port locked.
template <typename Operation>
FT_STATUS withPort(FT_HANDLE handle, Operation operation) noexcept {
    return guarded([&]() -> FT_STATUS {
        return registry().with(handle, [&](Port& port) { return onLine(port, operation); });
    });
}

// Opens device `deviceNumber`; on failure, tells the user why.
FT_STATUS openDevice(int deviceNumber, Port& opened) {
    ReasonReporter& reporter = reasonReporter();
    const SystemFiles files;
    const std::optional<std::string> ports = portsVariable();
    const DeviceList devices = listDevices(ports, files.sysfs);
    const auto index = static_cast<std::size_t>(deviceNumber);
    const std::string path =
        deviceNumber >= 0 && index < devices.paths.size() ? devices.paths[index] : "";
    if (path.empty()) {
        // A device that was open and is no longer listed is one that went away.
        const std::string before = reporter.lastPath(deviceNumber);
        reporter.failed(deviceNumber, before.empty() ? noDeviceReason(deviceNumber, ports, files)
                                                     : vanishedReason(before));
        return FT_DEVICE_NOT_FOUND;
    }
    Port port;
    int error = 0;
    if (const FT_STATUS status = openPort(port, path, error); status != FT_OK) {
        // Looking through /proc for the holders takes milliseconds; a program that retries
        // every tick while the port stays busy would spend them over and over.
        if (error == EBUSY && reporter.toldLast(deviceNumber, OpenReasonKind::Busy, path))
            return status;
        reporter.failed(deviceNumber,
                        openErrorReason(path, error, devices.fromPortsVariable,
                                        reporter.openedBefore(deviceNumber, path), files));
        return status;
    }
    port.deviceNumber = deviceNumber;
    port.path = path;
    reporter.opened(deviceNumber, path);
    opened = std::move(port);
    return FT_OK;
}

}  // namespace

extern "C" {

D2XX_EXPORT FT_STATUS D2XX_CALL FT_Open(int deviceNumber, FT_HANDLE* handle) {
    return guarded([&]() -> FT_STATUS {
        if (handle == nullptr) return FT_INVALID_PARAMETER;
        Port port;
        if (const FT_STATUS status = openDevice(deviceNumber, port); status != FT_OK) return status;
        // Every slot taken: the port closes again as it goes.
        const FT_HANDLE added = registry().add(port);
        if (added == nullptr) return FT_INSUFFICIENT_RESOURCES;
        *handle = added;
        return FT_OK;
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    return guarded([&]() -> FT_STATUS {
        return registry().remove(handle, [](Port& port) {
            if (port.isOpen()) closePort(port);
            return FT_OK;
        });
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD bytesToRead,
                                        FT_DWORD* bytesReturned) {
    return withPort(handle, [&](Port& port) -> FT_STATUS {
        if (buffer == nullptr || bytesReturned == nullptr) return FT_INVALID_PARAMETER;
        FT_DWORD got = 0;
        const FT_STATUS status =
            readPort(port, static_cast<unsigned char*>(buffer), bytesToRead, got);
        *bytesReturned = got;
        return status;
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD bytesToWrite,
                                         FT_DWORD* bytesWritten) {
    return withPort(handle, [&](Port& port) -> FT_STATUS {
        if (buffer == nullptr || bytesWritten == nullptr) return FT_INVALID_PARAMETER;
        FT_DWORD written = 0;
        const FT_STATUS status =
            writePort(port, static_cast<const unsigned char*>(buffer), bytesToWrite, written);
        *bytesWritten = written;
        return status;
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate) {
    return withPort(handle, [&](Port& port) { return setBaudRate(port, baudRate); });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR wordLength,
                                                          FT_UCHAR stopBits, FT_UCHAR parity) {
    return withPort(handle, [&](Port& port) {
        return setDataCharacteristics(port, wordLength, stopBits, parity);
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetFlowControl(FT_HANDLE handle, FT_USHORT flowControl,
                                                  FT_UCHAR xonChar, FT_UCHAR xoffChar) {
    return withPort(
        handle, [&](Port& port) { return setFlowControl(port, flowControl, xonChar, xoffChar); });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, FT_ULONG mask) {
    return withPort(handle, [&](Port& port) { return purgePort(port, mask); });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, FT_ULONG readTimeout,
                                               FT_ULONG writeTimeout) {
    return withPort(handle, [&](Port& port) -> FT_STATUS {
        // Makes no call on the tty of its own, so it asks whether the line is still up.
        if (const FT_STATUS status = checkLine(port); status != FT_OK) return status;
        port.readTimeoutMs = readTimeout;
        port.writeTimeoutMs = writeTimeout;
        return FT_OK;
    });
}

D2XX_EXPORT FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
    return withPort(handle, [&](Port& port) -> FT_STATUS {
        if (rxBytes == nullptr) return FT_INVALID_PARAMETER;
        return takeInAndCount(port, *rxBytes);
    });
}

}  // extern "C"
