// A D2XX library that forwards every call to another D2XX library file and writes one line
// per call to a log, for measuring a running program from outside:
//   VELMORA_TRACE_D2XX_TARGET  the library file that does the work
//   VELMORA_TRACE_D2XX_LOG     the log; each line: <realtime ns> <operation> <status> [details]
// Details: FT_Open the handle; FT_GetQueueStatus the count; FT_Read the count asked for, the
// count returned and the bytes in hex; FT_Write the bytes in hex.

#include <dlfcn.h>
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "D2xxExports.h"

namespace {

struct Target {
    Target() {
        const char* file = std::getenv("VELMORA_TRACE_D2XX_TARGET");
        handle = file != nullptr ? dlopen(file, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (handle == nullptr) {
            std::fprintf(stderr, "tracing D2XX library: cannot load target %s: %s\n",
                         file != nullptr ? file : "(VELMORA_TRACE_D2XX_TARGET not set)", dlerror());
            std::abort();
        }
        if (const char* path = std::getenv("VELMORA_TRACE_D2XX_LOG")) log = std::fopen(path, "a");
    }
    template <typename Fn>
    Fn lookup(const char* name) {
        void* address = dlsym(handle, name);
        if (address == nullptr) {
            std::fprintf(stderr, "tracing D2XX library: target lacks %s\n", name);
            std::abort();
        }
        return reinterpret_cast<Fn>(address);
    }
    void* handle = nullptr;
    std::FILE* log = nullptr;
    std::mutex mutex;
};

Target& target() {
    static Target instance;
    return instance;
}

std::string hex(const void* data, FT_DWORD count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (FT_DWORD i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

void trace(const char* name, FT_STATUS status, const std::string& details = {}) {
    Target& t = target();
    if (t.log == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::lock_guard lock(t.mutex);
    std::fprintf(t.log, "%" PRId64 " %s %u %s\n",
                 static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, name, status,
                 details.c_str());
    std::fflush(t.log);
}

#define TRACE_LOOKUP(name) static const auto forward = target().lookup<name##_Fn>(#name)

}  // namespace

extern "C" {

FT_STATUS D2XX_CALL FT_Open(int deviceNumber, FT_HANDLE* handle) {
    TRACE_LOOKUP(FT_Open);
    const FT_STATUS status = forward(deviceNumber, handle);
    trace("FT_Open", status,
          status == FT_OK ? std::to_string(reinterpret_cast<std::uintptr_t>(*handle)) : "");
    return status;
}

FT_STATUS D2XX_CALL FT_Close(FT_HANDLE handle) {
    TRACE_LOOKUP(FT_Close);
    const FT_STATUS status = forward(handle);
    trace("FT_Close", status);
    return status;
}

FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD toRead, FT_DWORD* returned) {
    TRACE_LOOKUP(FT_Read);
    const FT_STATUS status = forward(handle, buffer, toRead, returned);
    const FT_DWORD got = status == FT_OK ? *returned : 0;
    trace("FT_Read", status,
          std::to_string(toRead) + " " + std::to_string(got) + " " + hex(buffer, got));
    return status;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD toWrite, FT_DWORD* written) {
    TRACE_LOOKUP(FT_Write);
    const FT_STATUS status = forward(handle, buffer, toWrite, written);
    trace("FT_Write", status, hex(buffer, toWrite));
    return status;
}

FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
    TRACE_LOOKUP(FT_GetQueueStatus);
    const FT_STATUS status = forward(handle, rxBytes);
    trace("FT_GetQueueStatus", status, status == FT_OK ? std::to_string(*rxBytes) : "");
    return status;
}

#define TRACE_PLAIN(name, params, args)        \
    FT_STATUS D2XX_CALL name params {          \
        TRACE_LOOKUP(name);                    \
        const FT_STATUS status = forward args; \
        trace(#name, status);                  \
        return status;                         \
    }
TRACE_PLAIN(FT_SetBaudRate, (FT_HANDLE handle, FT_ULONG baudRate), (handle, baudRate))
TRACE_PLAIN(FT_SetDataCharacteristics,
            (FT_HANDLE handle, FT_UCHAR wordLength, FT_UCHAR stopBits, FT_UCHAR parity),
            (handle, wordLength, stopBits, parity))
TRACE_PLAIN(FT_SetFlowControl,
            (FT_HANDLE handle, FT_USHORT flowControl, FT_UCHAR xonChar, FT_UCHAR xoffChar),
            (handle, flowControl, xonChar, xoffChar))
TRACE_PLAIN(FT_Purge, (FT_HANDLE handle, FT_ULONG mask), (handle, mask))
TRACE_PLAIN(FT_SetTimeouts, (FT_HANDLE handle, FT_ULONG readTimeout, FT_ULONG writeTimeout),
            (handle, readTimeout, writeTimeout))
#undef TRACE_PLAIN
}
