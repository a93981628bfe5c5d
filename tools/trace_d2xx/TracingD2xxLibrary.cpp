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

// The operations, by name, as tags for their details below.
enum class Operation {
#define TRACE_OPERATION_TAG(name, params, args) name,
    D2XX_OPERATIONS(TRACE_OPERATION_TAG)
#undef TRACE_OPERATION_TAG
};

// What an operation's log line says after its status, from the status and the call's
// arguments: nothing, but for the operations given their own details below.
template <Operation>
struct Details {
    template <typename... Arguments>
    static std::string of(FT_STATUS /*status*/, Arguments... /*arguments*/) {
        return {};
    }
};

template <>
struct Details<Operation::FT_Open> {
    static std::string of(FT_STATUS status, int /*deviceNumber*/, const FT_HANDLE* handle) {
        return status == FT_OK ? std::to_string(reinterpret_cast<std::uintptr_t>(*handle)) : "";
    }
};

template <>
struct Details<Operation::FT_Read> {
    static std::string of(FT_STATUS status, FT_HANDLE /*handle*/, const void* buffer,
                          FT_DWORD toRead, const FT_DWORD* returned) {
        const FT_DWORD got = status == FT_OK ? *returned : 0;
        return std::to_string(toRead) + " " + std::to_string(got) + " " + hex(buffer, got);
    }
};

template <>
struct Details<Operation::FT_Write> {
    static std::string of(FT_STATUS /*status*/, FT_HANDLE /*handle*/, const void* buffer,
                          FT_DWORD toWrite, const FT_DWORD* /*written*/) {
        return hex(buffer, toWrite);
    }
};

template <>
struct Details<Operation::FT_GetQueueStatus> {
    static std::string of(FT_STATUS status, FT_HANDLE /*handle*/, const FT_DWORD* rxBytes) {
        return status == FT_OK ? std::to_string(*rxBytes) : "";
    }
};

}  // namespace

// Each operation looks its target up on its first call, forwards the call and logs it.
#define TRACE_ARGUMENTS(...) __VA_ARGS__
#define TRACE_OPERATION(name, params, args)                                               \
    FT_STATUS D2XX_CALL name params {                                                     \
        static const auto forward = target().lookup<name##_Fn>(#name);                    \
        const FT_STATUS status = forward args;                                            \
        trace(#name, status, Details<Operation::name>::of(status, TRACE_ARGUMENTS args)); \
        return status;                                                                    \
    }

extern "C" {
D2XX_OPERATIONS(TRACE_OPERATION)
}

#undef TRACE_OPERATION
#undef TRACE_ARGUMENTS
