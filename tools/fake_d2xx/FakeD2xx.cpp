#include "FakeD2xx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fake_d2xx {

namespace {

std::string handleName(FT_HANDLE handle) {
    return "h" + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

std::string hexBytes(const void* data, FT_DWORD count) {
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    char hex[4];
    for (FT_DWORD i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

void record(std::string call) {
    State& s = state();
    if (!s.logFile.empty()) {
        if (std::FILE* log = std::fopen(s.logFile.c_str(), "a")) {
            std::fprintf(log, "%s\n", call.c_str());
            std::fclose(log);
        }
    }
    s.calls.push_back(std::move(call));
}

// The status of an operation on an open device, FT_OK when it may proceed.
FT_STATUS check(const char* name, FT_HANDLE handle) {
    State& s = state();
    if (s.failing.contains(name)) return FT_IO_ERROR;
    if (handle == nullptr || handle != s.openHandle) return FT_INVALID_HANDLE;
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeOpen(int deviceNumber, FT_HANDLE* handle) {
    State& s = state();
    record("FT_Open " + std::to_string(deviceNumber));
    if (s.failing.contains("FT_Open")) return FT_DEVICE_NOT_FOUND;
    if (s.openHandle != nullptr) return FT_DEVICE_NOT_OPENED;
    s.openHandle = reinterpret_cast<FT_HANDLE>(++s.opens);
    *handle = s.openHandle;
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeClose(FT_HANDLE handle) {
    State& s = state();
    record("FT_Close " + handleName(handle));
    if (const FT_STATUS status = check("FT_Close", handle); status != FT_OK) return status;
    s.openHandle = nullptr;
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeRead(FT_HANDLE handle, void* buffer, FT_DWORD toRead, FT_DWORD* returned) {
    State& s = state();
    record("FT_Read " + handleName(handle) + " " + std::to_string(toRead));
    s.largestReadRequest = std::max(s.largestReadRequest, toRead);
    if (const FT_STATUS status = check("FT_Read", handle); status != FT_OK) return status;
    FT_DWORD count = std::min<FT_DWORD>(toRead, static_cast<FT_DWORD>(s.received.size()));
    if (s.readLimit) count = std::min(count, *s.readLimit);
    std::memcpy(buffer, s.received.data(), count);
    s.received.erase(0, count);
    *returned = s.claimedRead.value_or(count);
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeWrite(FT_HANDLE handle, void* buffer, FT_DWORD toWrite, FT_DWORD* written) {
    State& s = state();
    record("FT_Write " + handleName(handle) + hexBytes(buffer, toWrite));
    if (const FT_STATUS status = check("FT_Write", handle); status != FT_OK) return status;
    s.written.append(static_cast<const char*>(buffer), toWrite);
    *written = s.writeLimit.value_or(toWrite);
    if (toWrite > 0 && static_cast<const char*>(buffer)[toWrite - 1] == '\r')
        s.received += s.replyToCommand;
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeSetBaudRate(FT_HANDLE handle, FT_ULONG baud) {
    record("FT_SetBaudRate " + handleName(handle) + " " + std::to_string(baud));
    return check("FT_SetBaudRate", handle);
}

FT_STATUS D2XX_CALL fakeSetDataCharacteristics(FT_HANDLE handle, FT_UCHAR word, FT_UCHAR stop,
                                               FT_UCHAR parity) {
    record("FT_SetDataCharacteristics " + handleName(handle) + " " + std::to_string(word) + " " +
           std::to_string(stop) + " " + std::to_string(parity));
    return check("FT_SetDataCharacteristics", handle);
}

FT_STATUS D2XX_CALL fakeSetFlowControl(FT_HANDLE handle, FT_USHORT flow, FT_UCHAR xon,
                                       FT_UCHAR xoff) {
    record("FT_SetFlowControl " + handleName(handle) + " " + std::to_string(flow) + " " +
           std::to_string(xon) + " " + std::to_string(xoff));
    return check("FT_SetFlowControl", handle);
}

FT_STATUS D2XX_CALL fakePurge(FT_HANDLE handle, FT_ULONG mask) {
    State& s = state();
    record("FT_Purge " + handleName(handle) + " " + std::to_string(mask));
    if (const FT_STATUS status = check("FT_Purge", handle); status != FT_OK) return status;
    if ((mask & FT_PURGE_RX) != 0) s.received.clear();
    return FT_OK;
}

FT_STATUS D2XX_CALL fakeSetTimeouts(FT_HANDLE handle, FT_ULONG readTimeout, FT_ULONG writeTimeout) {
    record("FT_SetTimeouts " + handleName(handle) + " " + std::to_string(readTimeout) + " " +
           std::to_string(writeTimeout));
    return check("FT_SetTimeouts", handle);
}

FT_STATUS D2XX_CALL fakeGetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
    State& s = state();
    record("FT_GetQueueStatus " + handleName(handle));
    if (const FT_STATUS status = check("FT_GetQueueStatus", handle); status != FT_OK) return status;
    *rxBytes = s.reportedQueue.value_or(static_cast<FT_DWORD>(s.received.size()));
    return FT_OK;
}

}  // namespace

State& state() {
    static State instance;
    return instance;
}

void reset() {
    state() = State{};
}

device_link::D2xxTable table() {
    device_link::D2xxTable t;
    t.FT_Open = fakeOpen;
    t.FT_Close = fakeClose;
    t.FT_Read = fakeRead;
    t.FT_Write = fakeWrite;
    t.FT_SetBaudRate = fakeSetBaudRate;
    t.FT_SetDataCharacteristics = fakeSetDataCharacteristics;
    t.FT_SetFlowControl = fakeSetFlowControl;
    t.FT_Purge = fakePurge;
    t.FT_SetTimeouts = fakeSetTimeouts;
    t.FT_GetQueueStatus = fakeGetQueueStatus;
    return t;
}

std::vector<std::string> callNames(std::size_t from) {
    std::vector<std::string> names;
    const auto& calls = state().calls;
    for (std::size_t i = from; i < calls.size(); ++i)
        names.push_back(calls[i].substr(0, calls[i].find(' ')));
    return names;
}

}  // namespace fake_d2xx
