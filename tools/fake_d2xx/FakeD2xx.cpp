#include "FakeD2xx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fake_d2xx {

namespace {

std::string handleName(FT_HANDLE handle) {
    // 'h', not "h": GCC 12 at -O3 takes the copy of a one-character literal put before a string for
    // an overlapping one (a false -Wrestrict).
    return 'h' + std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// Each byte brings its own leading space, so the text joins straight onto the handle name and an
// empty write adds nothing. The four chars of hex hold the space, two digits and the terminator.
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
        if (std::FILE* log = std::fopen(s.logFile.c_str(), "ab")) {  // "\n" on Windows too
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
    // The null test matters while the device is closed: openHandle is null then, and a null handle
    // would otherwise match it.
    if (handle == nullptr || handle != s.openHandle) return FT_INVALID_HANDLE;
    return FT_OK;
}

// The fake's operations, each under its D2XX name: the name it records each call under and
// the name a test lists in State::failing (__func__).
namespace operations {

FT_STATUS D2XX_CALL FT_Open(int deviceNumber, FT_HANDLE* handle) {
    State& s = state();
    record(std::string(__func__) + " " + std::to_string(deviceNumber));
    if (s.failing.contains(__func__)) return FT_DEVICE_NOT_FOUND;
    if (s.openHandle != nullptr) return FT_DEVICE_NOT_OPENED;
    // Counting up before use makes the first handle 1, never null. Open, close and open again
    // gives h1 and then h2, so a stale h1 is refused.
    s.openHandle = reinterpret_cast<FT_HANDLE>(++s.opens);
    *handle = s.openHandle;
    return FT_OK;
}

FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    State& s = state();
    record(std::string(__func__) + " " + handleName(handle));
    if (const FT_STATUS status = check(__func__, handle); status != FT_OK) return status;
    s.openHandle = nullptr;
    return FT_OK;
}

FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD toRead, FT_DWORD* returned) {
    State& s = state();
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(toRead));
    // Noted before the check, so a refused read counts as well.
    s.largestReadRequest = std::max(s.largestReadRequest, toRead);
    if (const FT_STATUS status = check(__func__, handle); status != FT_OK) return status;
    // With 5 bytes queued, a request for 10 and a readLimit of 3, 3 bytes are copied and 2 stay
    // queued. An empty queue gives FT_OK with a count of 0 at once, unless claimedRead replaces
    // the count.
    FT_DWORD count = std::min<FT_DWORD>(toRead, static_cast<FT_DWORD>(s.received.size()));
    if (s.readLimit) count = std::min(count, *s.readLimit);
    std::memcpy(buffer, s.received.data(), count);
    s.received.erase(0, count);
    *returned = s.claimedRead.value_or(count);
    return FT_OK;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD toWrite, FT_DWORD* written) {
    State& s = state();
    record(std::string(__func__) + " " + handleName(handle) + hexBytes(buffer, toWrite));
    if (const FT_STATUS status = check(__func__, handle); status != FT_OK) return status;
    // All bytes are kept even when writeLimit makes the reported count smaller.
    s.written.append(static_cast<const char*>(buffer), toWrite);
    *written = s.writeLimit.value_or(toWrite);
    // Only the last byte is looked at, so two commands sent in one write get one reply. The size
    // test keeps toWrite - 1 from wrapping round on an empty write.
    if (toWrite > 0 && static_cast<const char*>(buffer)[toWrite - 1] == '\r')
        s.received += s.replyToCommand;
    return FT_OK;
}

FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, FT_ULONG baud) {
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(baud));
    return check(__func__, handle);
}

FT_STATUS D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, FT_UCHAR word, FT_UCHAR stop,
                                              FT_UCHAR parity) {
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(word) + " " +
           std::to_string(stop) + " " + std::to_string(parity));
    return check(__func__, handle);
}

FT_STATUS D2XX_CALL FT_SetFlowControl(FT_HANDLE handle, FT_USHORT flow, FT_UCHAR xon,
                                      FT_UCHAR xoff) {
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(flow) + " " +
           std::to_string(xon) + " " + std::to_string(xoff));
    return check(__func__, handle);
}

FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, FT_ULONG mask) {
    State& s = state();
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(mask));
    if (const FT_STATUS status = check(__func__, handle); status != FT_OK) return status;
    if ((mask & FT_PURGE_RX) != 0) s.received.clear();
    return FT_OK;
}

FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, FT_ULONG readTimeout, FT_ULONG writeTimeout) {
    record(std::string(__func__) + " " + handleName(handle) + " " + std::to_string(readTimeout) +
           " " + std::to_string(writeTimeout));
    return check(__func__, handle);
}

FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
    State& s = state();
    record(std::string(__func__) + " " + handleName(handle));
    if (const FT_STATUS status = check(__func__, handle); status != FT_OK) return status;
    *rxBytes = s.reportedQueue.value_or(static_cast<FT_DWORD>(s.received.size()));
    return FT_OK;
}

}  // namespace operations

}  // namespace

State& state() {
    // Built on first use, so static initialisers in other files can already record calls.
    static State instance;
    return instance;
}

void reset() {
    // Assigns in place, so references and pointers to the state stay valid. Handle numbers start
    // again at h1.
    state() = State{};
}

device_link::D2xxTable table() {
    device_link::D2xxTable t;
#define FAKE_D2XX_ENTRY(name, params, args) t.name = operations::name;
    D2XX_OPERATIONS(FAKE_D2XX_ENTRY)
#undef FAKE_D2XX_ENTRY
    return t;
}

// A start beyond the last call gives an empty list.
std::vector<std::string> callNames(std::size_t from) {
    std::vector<std::string> names;
    const auto& calls = state().calls;
    for (std::size_t i = from; i < calls.size(); ++i)
        names.push_back(calls[i].substr(0, calls[i].find(' ')));
    return names;
}

}  // namespace fake_d2xx
