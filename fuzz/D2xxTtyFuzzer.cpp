// The ten exported operations of the tty library, called directly. Device 0 is a
// pseudo-terminal whose master side this fuzzer plays as the instrument; devices 1 to 3 are
// an empty entry, /dev/null and a missing path. Each run opens device 0, then mixes calls on
// the open handle (any setting, any transfer), on handles that are not open (null, small
// numbers, wild pointers, neighbours of real handles, closed ones) and traffic from the
// device side, and closes what it opened.

#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "D2xxExports.h"
#include "FuzzCheck.h"

namespace {

constexpr std::size_t kMaxTransfer = 512;
// Well below what either side of a pty buffers, so the device side never has to wait.
constexpr std::size_t kMaxSentPerRun = 2048;
// Long enough to take the waiting paths, short enough that no run stalls.
constexpr FT_ULONG kMaxTimeoutMs = 2;

int g_master = -1;
FT_HANDLE g_lastHandle = nullptr;  // across runs, so that its neighbours get tried

FT_ULONG clampTimeout(FT_ULONG requested) {
    return std::clamp<FT_ULONG>(requested, 1, kMaxTimeoutMs);
}

bool validDataCharacteristics(FT_UCHAR word, FT_UCHAR stop, FT_UCHAR parity) {
    return (word == FT_BITS_7 || word == FT_BITS_8) &&
           (stop == FT_STOP_BITS_1 || stop == FT_STOP_BITS_2) && parity <= FT_PARITY_SPACE;
}

class Run {
public:
    explicit Run(FuzzedDataProvider& input) : m_in(input) {}

    void start() {
        FT_HANDLE handle = nullptr;
        FUZZ_CHECK(FT_Open(0, &handle) == FT_OK);
        adopt(handle);
    }

    void step() {
        switch (m_in.ConsumeIntegralInRange(0, 12)) {
            case 0:
                return setDataCharacteristics();
            case 1:
                return setFlowControl();
            case 2:
                return setBaudRate();
            case 3:
                return purge();
            case 4:
                return setTimeouts();
            case 5:
                return queueStatus();
            case 6:
                return read();
            case 7:
                return write();
            case 8:
                return deviceSends();
            case 9:
                return close();
            case 10:
                return open();
            default:
                return callNotOpen();
        }
    }

    void finish() {
        if (m_open != nullptr) FUZZ_CHECK(FT_Close(m_open) == FT_OK);
        m_open = nullptr;
        drainDevice();
    }

private:
    // A fresh handle on device 0: bounded timeouts before anything can wait, both queues
    // empty, and the device side's view reset with them.
    void adopt(FT_HANDLE handle) {
        FUZZ_CHECK(handle != nullptr && handle != g_lastHandle);
        for (FT_HANDLE closed : m_closed) FUZZ_CHECK(handle != closed);
        m_open = g_lastHandle = handle;
        FUZZ_CHECK(FT_SetTimeouts(handle, 1, 1) == FT_OK);
        FUZZ_CHECK(FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX) == FT_OK);
        flushDevice();
        m_unread.clear();
        m_tracked = true;
    }

    template <typename T>
    T pick(std::initializer_list<T> usual) {
        if (m_in.ConsumeIntegralInRange(0, 3) == 0) return m_in.ConsumeIntegral<T>();
        return *(usual.begin() + m_in.ConsumeIntegralInRange<std::size_t>(0, usual.size() - 1));
    }

    void setDataCharacteristics() {
        if (m_open == nullptr) return;
        const auto word = pick<FT_UCHAR>({FT_BITS_7, FT_BITS_8, 6, 9});
        const auto stop = pick<FT_UCHAR>({FT_STOP_BITS_1, FT_STOP_BITS_2, 1});
        const auto parity = pick<FT_UCHAR>({0, 1, 2, 3, 4, 5});
        const FT_STATUS status = FT_SetDataCharacteristics(m_open, word, stop, parity);
        FUZZ_CHECK(status ==
                   (validDataCharacteristics(word, stop, parity) ? FT_OK : FT_INVALID_PARAMETER));
    }

    void setFlowControl() {
        if (m_open == nullptr) return;
        const auto flow = pick<FT_USHORT>(
            {FT_FLOW_NONE, FT_FLOW_RTS_CTS, FT_FLOW_DTR_DSR, FT_FLOW_XON_XOFF, 0x0500});
        const auto xon = m_in.ConsumeIntegral<FT_UCHAR>();
        const auto xoff = m_in.ConsumeIntegral<FT_UCHAR>();
        const bool supported =
            flow == FT_FLOW_NONE || flow == FT_FLOW_RTS_CTS || flow == FT_FLOW_XON_XOFF;
        FUZZ_CHECK(FT_SetFlowControl(m_open, flow, xon, xoff) ==
                   (supported ? FT_OK : FT_INVALID_PARAMETER));
        // The line discipline now swallows start and stop characters in either direction.
        if (flow == FT_FLOW_XON_XOFF) m_tracked = false;
    }

    void setBaudRate() {
        if (m_open == nullptr) return;
        const auto rate = pick<FT_ULONG>({0, 1, 300, 9600, 115200, 250000, 4000000, 0xFFFFFFFFu});
        // A pseudo-terminal keeps whatever rate it is given.
        FUZZ_CHECK(FT_SetBaudRate(m_open, rate) == (rate == 0 ? FT_INVALID_BAUD_RATE : FT_OK));
    }

    void purge() {
        if (m_open == nullptr) return;
        const auto mask =
            pick<FT_ULONG>({0, FT_PURGE_RX, FT_PURGE_TX, FT_PURGE_RX | FT_PURGE_TX, 4});
        const bool known = mask <= (FT_PURGE_RX | FT_PURGE_TX);
        FUZZ_CHECK(FT_Purge(m_open, mask) == (known ? FT_OK : FT_INVALID_PARAMETER));
        if (known && (mask & FT_PURGE_RX) != 0) m_unread.clear();
        // Whether a pty drops what is already on its way to the other side differs between
        // kernels; the device side forgets it too.
        if (known && (mask & FT_PURGE_TX) != 0) flushDevice();
    }

    void setTimeouts() {
        if (m_open == nullptr) return;
        const auto readMs = m_in.ConsumeIntegral<FT_ULONG>();
        const auto writeMs = m_in.ConsumeIntegral<FT_ULONG>();
        FUZZ_CHECK(FT_SetTimeouts(m_open, readMs, writeMs) == FT_OK);
        FUZZ_CHECK(FT_SetTimeouts(m_open, clampTimeout(readMs), clampTimeout(writeMs)) == FT_OK);
    }

    void queueStatus() {
        if (m_open == nullptr) return;
        if (m_in.ConsumeIntegralInRange(0, 7) == 0) {
            FUZZ_CHECK(FT_GetQueueStatus(m_open, nullptr) == FT_INVALID_PARAMETER);
            return;
        }
        FT_DWORD queued = 0xDEADBEEF;
        FUZZ_CHECK(FT_GetQueueStatus(m_open, &queued) == FT_OK);
        // What the device sent may still be on its way, never more than that.
        if (m_tracked) FUZZ_CHECK(queued <= m_unread.size());
    }

    void read() {
        if (m_open == nullptr) return;
        const std::size_t count = m_in.ConsumeBool()
                                      ? std::min(m_unread.size(), kMaxTransfer)
                                      : m_in.ConsumeIntegralInRange<std::size_t>(0, kMaxTransfer);
        // Exactly `count` bytes, so that the sanitizer sees any write past the request.
        const auto buffer = std::make_unique<unsigned char[]>(count);
        FT_DWORD got = 0xDEADBEEF;
        const auto dword = static_cast<FT_DWORD>(count);
        switch (m_in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                FUZZ_CHECK(FT_Read(m_open, nullptr, dword, &got) == FT_INVALID_PARAMETER);
                return;
            case 1:
                FUZZ_CHECK(FT_Read(m_open, buffer.get(), dword, nullptr) == FT_INVALID_PARAMETER);
                return;
            default:
                break;
        }
        FUZZ_CHECK(FT_Read(m_open, buffer.get(), dword, &got) == FT_OK);
        FUZZ_CHECK(got <= count);
        if (!m_tracked) return;
        FUZZ_CHECK(got <= m_unread.size());
        FUZZ_CHECK(m_unread.compare(0, got, reinterpret_cast<const char*>(buffer.get()), got) == 0);
        m_unread.erase(0, got);
    }

    void write() {
        if (m_open == nullptr) return;
        std::string data = m_in.ConsumeRandomLengthString(kMaxTransfer);
        FT_DWORD done = 0xDEADBEEF;
        const auto count = static_cast<FT_DWORD>(data.size());
        switch (m_in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                FUZZ_CHECK(FT_Write(m_open, nullptr, count, &done) == FT_INVALID_PARAMETER);
                return;
            case 1:
                FUZZ_CHECK(FT_Write(m_open, data.data(), count, nullptr) == FT_INVALID_PARAMETER);
                return;
            default:
                break;
        }
        FUZZ_CHECK(FT_Write(m_open, data.data(), count, &done) == FT_OK);
        // Less only when the write timeout ran out (the device side stopped the line).
        FUZZ_CHECK(done <= count);
        m_written.append(data, 0, done);
        drainDevice();
    }

    void deviceSends() {
        if (m_open == nullptr) return;
        const std::size_t room = kMaxSentPerRun - std::min(m_sent, kMaxSentPerRun);
        const std::string data = m_in.ConsumeRandomLengthString(std::min(room, kMaxTransfer));
        if (data.empty()) return;
        const ssize_t n = ::write(g_master, data.data(), data.size());
        if (n <= 0) return;
        m_sent += static_cast<std::size_t>(n);
        m_unread.append(data, 0, static_cast<std::size_t>(n));
    }

    void close() {
        if (m_open == nullptr) return;
        FUZZ_CHECK(FT_Close(m_open) == FT_OK);
        m_closed.push_back(m_open);
        m_open = nullptr;
    }

    void open() {
        const int device = pick<int>({0, 1, 2, 3, 4, -1});
        const bool nullHandle = m_in.ConsumeIntegralInRange(0, 7) == 0;
        FT_HANDLE handle = nullptr;
        const FT_STATUS status = FT_Open(device, nullHandle ? nullptr : &handle);
        FT_STATUS expected = FT_DEVICE_NOT_FOUND;
        if (nullHandle)
            expected = FT_INVALID_PARAMETER;
        else if (device == 0)
            expected = m_open != nullptr ? FT_DEVICE_NOT_OPENED : FT_OK;
        else if (device == 2)
            expected = FT_DEVICE_NOT_OPENED;  // /dev/null is no tty
        if (status == FT_OK && device != 0) FT_Close(handle);
        FUZZ_CHECK(status == expected);
        if (status == FT_OK) adopt(handle);
    }

    FT_HANDLE notOpenHandle() {
        const auto near = [&](FT_HANDLE base) {
            const auto offset = m_in.ConsumeIntegralInRange<std::intptr_t>(-1024, 1024);
            return reinterpret_cast<FT_HANDLE>(reinterpret_cast<std::uintptr_t>(base) +
                                               static_cast<std::uintptr_t>(offset));
        };
        switch (m_in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                return nullptr;
            case 1:
                return reinterpret_cast<FT_HANDLE>(
                    m_in.ConsumeIntegralInRange<std::uintptr_t>(1, 4096));
            case 2:
                return reinterpret_cast<FT_HANDLE>(m_in.ConsumeIntegral<std::uintptr_t>());
            case 3:
                return near(g_lastHandle);
            case 4:
                if (!m_closed.empty())
                    return m_closed[m_in.ConsumeIntegralInRange<std::size_t>(0,
                                                                             m_closed.size() - 1)];
                return g_lastHandle;
            case 5:
                return reinterpret_cast<FT_HANDLE>(&m_in);  // a real object's address
            case 6:
                return reinterpret_cast<FT_HANDLE>(static_cast<std::intptr_t>(g_master));
            default:
                return reinterpret_cast<FT_HANDLE>(~std::uintptr_t{0} -
                                                   m_in.ConsumeIntegral<std::uint8_t>());
        }
    }

    // Wild values for the pointer arguments: a handle that is not open must be refused before
    // any of them is touched.
    void* anyPointer(void* real) {
        switch (m_in.ConsumeIntegralInRange(0, 2)) {
            case 0:
                return nullptr;
            case 1:
                return real;
            default:
                return reinterpret_cast<void*>(m_in.ConsumeIntegral<std::uintptr_t>());
        }
    }

    void callNotOpen() {
        const FT_HANDLE handle = notOpenHandle();
        if (handle == m_open && handle != nullptr) return;
        unsigned char buffer[16] = {};
        FT_DWORD count = 0;
        const auto size = m_in.ConsumeIntegral<FT_DWORD>();
        const auto byte = m_in.ConsumeIntegral<FT_UCHAR>();
        void* const data = anyPointer(buffer);
        auto* const counted = static_cast<FT_DWORD*>(anyPointer(&count));
        FT_STATUS status = FT_OK;
        switch (m_in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                status = FT_Close(handle);
                break;
            case 1:
                status = FT_Read(handle, data, size, counted);
                break;
            case 2:
                status = FT_Write(handle, data, size, counted);
                break;
            case 3:
                status = FT_SetBaudRate(handle, size);
                break;
            case 4:
                status = FT_SetDataCharacteristics(handle, byte, FT_STOP_BITS_1, FT_PARITY_NONE);
                break;
            case 5:
                status = FT_SetFlowControl(handle, static_cast<FT_USHORT>(size), byte, byte);
                break;
            case 6:
                status = FT_Purge(handle, size);
                break;
            case 7:
                status = FT_SetTimeouts(handle, size, size);
                break;
            default:
                status = FT_GetQueueStatus(handle, counted);
                break;
        }
        FUZZ_CHECK(status == FT_INVALID_HANDLE);
    }

    // Reads what the library has written to the device so far; it has to be the bytes written,
    // in order, possibly not all of them yet.
    void drainDevice() {
        char chunk[1024];
        for (;;) {
            const ssize_t n = ::read(g_master, chunk, sizeof chunk);
            if (n <= 0) break;
            const auto got = static_cast<std::size_t>(n);
            if (m_tracked) {
                FUZZ_CHECK(got <= m_written.size());
                FUZZ_CHECK(m_written.compare(0, got, chunk, got) == 0);
                m_written.erase(0, got);
            }
        }
    }

    void flushDevice() {
        FUZZ_CHECK(tcflush(g_master, TCIFLUSH) == 0);
        m_written.clear();
    }

    FuzzedDataProvider& m_in;
    FT_HANDLE m_open = nullptr;
    std::vector<FT_HANDLE> m_closed;
    std::string m_unread;   // sent by the device side, neither read nor purged yet
    std::string m_written;  // written by the library, not yet seen by the device side
    std::size_t m_sent = 0;
    bool m_tracked = true;  // false once software flow control may have eaten bytes
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    FUZZ_CHECK(g_master >= 0 && grantpt(g_master) == 0 && unlockpt(g_master) == 0);
    char slave[128];
    FUZZ_CHECK(ptsname_r(g_master, slave, sizeof slave) == 0);
    termios t{};
    FUZZ_CHECK(tcgetattr(g_master, &t) == 0);
    cfmakeraw(&t);
    FUZZ_CHECK(tcsetattr(g_master, TCSANOW, &t) == 0);
    FUZZ_CHECK(fcntl(g_master, F_SETFL, fcntl(g_master, F_GETFL) | O_NONBLOCK) == 0);
    const std::string ports = std::string(slave) + "::/dev/null:/nonexistent/velmora-tty";
    FUZZ_CHECK(setenv("D2XX_PORTS", ports.c_str(), 1) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Run run(input);
    run.start();
    for (int steps = 0; steps < 256 && input.remaining_bytes() > 0; ++steps) run.step();
    run.finish();
    return 0;
}
