// The check that runs as the guest's only program: the project's D2XX library on the tty that
// the stock kernel's ftdi_sio made for QEMU's emulated FT232, used the way velmora uses it.
// The host-side driver (host/HostDriver.cpp) holds the other end of the converter and acts
// when a WAIT line asks it to; everything it does, the guest sees for itself through the
// library before going on.

#include <termios.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "D2xxExports.h"
#include "GuestReport.h"
#include "GuestSystem.h"

namespace {

using namespace qemu_guest;

// The program's settings and its poll loop.
constexpr FT_ULONG kBaudRate = 9600;
constexpr FT_ULONG kReadTimeoutMs = 1000;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr FT_DWORD kMostPerRead = 256;

// How long to keep looking for something the host does: far beyond the fraction of a second
// it takes, there only so that a lost byte or a missed unplug ends the run instead of
// hanging it.
constexpr int kPatienceTicks = 300;

constexpr std::string_view kShortBytes = "SHORT";
constexpr FT_DWORD kShortRequest = 16;

// The ftdi_sio rate limit on the emulated chip (an FT232B) is 3 MBd; above it the driver sets
// 9600 instead and says nothing to the caller.
constexpr FT_ULONG kRateAboveChip = 4000000;

std::vector<unsigned char> everyByteValue() {
    std::vector<unsigned char> values(256);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i);
    return values;
}

std::string describe(const std::vector<unsigned char>& got,
                     const std::vector<unsigned char>& want) {
    if (got == want) return std::to_string(got.size()) + " bytes as sent";
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return std::to_string(got.size()) + " bytes, first difference at offset " +
           std::to_string(diff.first - got.begin());
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text.empty() ? "none" : text;
}

// Device 0 is the one ftdi_sio tty in sysfs, and the handle holds that very tty.
int checkDeviceZero(Report& report, const std::string& phase) {
    const std::vector<std::string> ttys = ftdiSioTtys();
    const int fd = ttys.size() == 1 ? descriptorOn(ttys.front()) : -1;
    report.step(
        phase + ".device-0-is-ftdi-sio-tty", fd >= 0,
        "sysfs ftdi_sio ttys: " + joined(ttys) + ", handle's descriptor " + std::to_string(fd));
    return fd;
}

bool checkTermios(Report& report, const std::string& phase, int fd) {
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return report.step(phase + ".termios", false);
    const tcflag_t c = t.c_cflag;
    const bool ok = cfgetospeed(&t) == B9600 && (c & CSIZE) == CS7 && (c & CSTOPB) != 0 &&
                    (c & PARENB) != 0 && (c & CMSPAR) != 0 && (c & PARODD) == 0 &&
                    (c & CRTSCTS) == 0 && (t.c_iflag & (IXON | IXOFF)) == 0;
    char detail[64];
    std::snprintf(detail, sizeof detail, "cflag 0%o iflag 0%o", static_cast<unsigned>(c),
                  static_cast<unsigned>(t.c_iflag));
    return report.step(phase + ".termios-9600-cs7-cstopb-space", ok, detail);
}

struct Call {
    const char* name;
    std::function<FT_STATUS()> run;
};

// The rest of the program's open sequence, after FT_Open.
void configure(Report& report, const std::string& phase, FT_HANDLE handle) {
    const std::size_t refusalsBefore = linesWith(kernelLog(), "FAILED").size();
    const Call calls[] = {
        {"purge-rx", [&] { return FT_Purge(handle, FT_PURGE_RX); }},
        {"baud-9600", [&] { return FT_SetBaudRate(handle, kBaudRate); }},
        {"data-7-2-space",
         [&] {
             return FT_SetDataCharacteristics(handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE);
         }},
        {"flow-none", [&] { return FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0); }},
        {"timeouts-1000-0", [&] { return FT_SetTimeouts(handle, kReadTimeoutMs, 0); }},
    };
    for (const Call& call : calls) {
        const FT_STATUS status = call.run();
        report.step(phase + "." + call.name, status == FT_OK, statusName(status));
    }
    const std::vector<std::string> refusals = linesWith(kernelLog(), "FAILED");
    for (std::size_t i = refusalsBefore; i < refusals.size(); ++i) {
        report.note("kernel during " + phase + " open sequence: " + refusals[i]);
    }
}

// Every byte value out through FT_Write, then every value back in through the program's own
// loop: FT_GetQueueStatus each tick, FT_Read of what is queued.
void transferEveryValue(Report& report, const std::string& phase, FT_HANDLE handle) {
    std::vector<unsigned char> values = everyByteValue();
    FT_DWORD written = 0;
    const FT_STATUS writeStatus =
        FT_Write(handle, values.data(), static_cast<FT_DWORD>(values.size()), &written);
    report.step(phase + ".write-every-value", writeStatus == FT_OK && written == values.size(),
                statusName(writeStatus) + ", " + std::to_string(written) + " written");
    report.wait("host-bytes " + phase);

    std::vector<unsigned char> got;
    FT_STATUS status = FT_OK;
    bool wholeReads = true;
    int reads = 0;
    for (int tick = 0; tick < kPatienceTicks && got.size() < values.size(); ++tick) {
        std::this_thread::sleep_for(kTick);
        FT_DWORD queued = 0;
        if ((status = FT_GetQueueStatus(handle, &queued)) != FT_OK) break;
        if (queued == 0) continue;
        std::array<unsigned char, kMostPerRead> buffer{};
        const FT_DWORD wanted = std::min(queued, kMostPerRead);
        FT_DWORD n = 0;
        if ((status = FT_Read(handle, buffer.data(), wanted, &n)) != FT_OK) break;
        // Bytes already queued come at once and whole.
        wholeReads = wholeReads && n == wanted;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        ++reads;
    }
    report.step(phase + ".read-every-value", status == FT_OK && wholeReads && got == values,
                statusName(status) + ", " + describe(got, values) + " in " + std::to_string(reads) +
                    " reads" + (wholeReads ? "" : ", some short"));
}

// Fewer bytes than asked for: FT_OK with what came, once the read timeout has run out.
void shortRead(Report& report, FT_HANDLE handle) {
    report.wait("short-read");
    // All of the host's bytes are in before the read starts, so the read cannot race them.
    FT_DWORD queued = 0;
    for (int tick = 0; tick < kPatienceTicks && queued < kShortBytes.size(); ++tick) {
        std::this_thread::sleep_for(kTick);
        if (FT_GetQueueStatus(handle, &queued) != FT_OK) break;
    }
    std::array<unsigned char, kShortRequest> buffer{};
    FT_DWORD got = 0;
    const Stopwatch watch;
    const FT_STATUS status = FT_Read(handle, buffer.data(), kShortRequest, &got);
    const long long ms = watch.ms();
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), got);
    report.step(
        "plug1.short-read",
        status == FT_OK && text == kShortBytes && ms >= static_cast<long long>(kReadTimeoutMs),
        statusName(status) + ", " + std::to_string(got) + " of " + std::to_string(kShortRequest) +
            " bytes after " + std::to_string(ms) + " ms");
}

// ftdi_sio cannot make the rate on this chip, sets 9600 instead and reports success to
// tcsetattr; the library must not.
void refusedRate(Report& report, FT_HANDLE handle) {
    const FT_STATUS refused = FT_SetBaudRate(handle, kRateAboveChip);
    report.step("plug1.baud-4000000-refused", refused == FT_INVALID_BAUD_RATE, statusName(refused));
    const FT_STATUS restored = FT_SetBaudRate(handle, kBaudRate);
    report.step("plug1.baud-9600-again", restored == FT_OK, statusName(restored));
}

// The host closes its socket and QEMU takes the converter off the bus. The read in progress
// ends and from then on every operation fails at once, not after the read timeout.
void unplug(Report& report, FT_HANDLE handle) {
    report.wait("unplug");
    std::array<unsigned char, kMostPerRead> buffer{};
    FT_STATUS status = FT_OK;
    FT_DWORD got = 0;
    long long ms = 0;
    for (int i = 0; i < kPatienceTicks / 10 && status == FT_OK; ++i) {
        const Stopwatch watch;
        status = FT_Read(handle, buffer.data(), kMostPerRead, &got);
        ms = watch.ms();
    }
    report.step("unplug.read-in-progress", status == FT_IO_ERROR && got == 0,
                statusName(status) + " after " + std::to_string(ms) + " ms");

    unsigned char bytes[4] = {'P', 'I', 'N', 'G'};
    FT_DWORD count = 0;
    const Call calls[] = {
        {"get-queue-status", [&] { return FT_GetQueueStatus(handle, &count); }},
        {"read", [&] { return FT_Read(handle, buffer.data(), kMostPerRead, &count); }},
        {"write", [&] { return FT_Write(handle, bytes, sizeof bytes, &count); }},
        {"purge", [&] { return FT_Purge(handle, FT_PURGE_RX); }},
        {"set-baud-rate", [&] { return FT_SetBaudRate(handle, kBaudRate); }},
        {"set-data-characteristics",
         [&] {
             return FT_SetDataCharacteristics(handle, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_SPACE);
         }},
        {"set-flow-control", [&] { return FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0); }},
        {"set-timeouts", [&] { return FT_SetTimeouts(handle, kReadTimeoutMs, 0); }},
    };
    for (const Call& call : calls) {
        const Stopwatch watch;
        const FT_STATUS result = call.run();
        const long long took = watch.ms();
        report.step(std::string("unplug.") + call.name,
                    result == FT_IO_ERROR && took < static_cast<long long>(kReadTimeoutMs),
                    statusName(result) + " after " + std::to_string(took) + " ms");
    }
    const FT_STATUS closed = FT_Close(handle);
    report.step("unplug.close", closed == FT_OK, statusName(closed));
    const FT_STATUS again = FT_Close(handle);
    report.step("unplug.close-again", again == FT_INVALID_HANDLE, statusName(again));
}

// While the converter is away, device 0 is not there. The tty goes a moment after the hang-up,
// so an open that still finds it is let go and tried again.
void openWhileUnplugged(Report& report) {
    FT_STATUS status = FT_OK;
    for (int tick = 0; tick < kPatienceTicks; ++tick) {
        FT_HANDLE handle = nullptr;
        status = FT_Open(0, &handle);
        if (status == FT_OK) FT_Close(handle);
        if (status == FT_DEVICE_NOT_FOUND) break;
        std::this_thread::sleep_for(kTick);
    }
    report.step("unplugged.open", status == FT_DEVICE_NOT_FOUND,
                statusName(status) + ", sysfs ftdi_sio ttys: " + joined(ftdiSioTtys()));
}

FT_HANDLE openAfterReplug(Report& report) {
    report.wait("replug");
    const Stopwatch watch;
    FT_HANDLE handle = nullptr;
    FT_STATUS status = FT_DEVICE_NOT_FOUND;
    for (int tick = 0; tick < 2 * kPatienceTicks && status != FT_OK; ++tick) {
        std::this_thread::sleep_for(kTick);
        status = FT_Open(0, &handle);
    }
    report.step("plug2.open", status == FT_OK,
                statusName(status) + " after " + std::to_string(watch.ms()) + " ms");
    return status == FT_OK ? handle : nullptr;
}

// The converter leaves while the program holds its handle and calls nothing: the first call
// after that, the queue query of the next tick, learns of the hang-up itself and at once. A
// quiet tick comes first, so that the query after the unplug is asked as on an idle line, from
// the handle's ready set rather than with a read.
void hangUpUntouched(Report& report) {
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened = FT_Open(0, &handle);
    if (!report.step("hangup.open", opened == FT_OK, statusName(opened))) return;
    configure(report, "hangup", handle);
    FT_DWORD waiting = 99;
    const FT_STATUS quiet = FT_GetQueueStatus(handle, &waiting);
    report.step("hangup.queue-status-quiet", quiet == FT_OK && waiting == 0,
                statusName(quiet) + ", " + std::to_string(waiting) + " queued");
    report.wait("unplug");
    int ticks = 0;
    while (!ftdiSioTtys().empty() && ticks < kPatienceTicks) {
        std::this_thread::sleep_for(kTick);
        ++ticks;
    }
    report.step("hangup.converter-gone", ftdiSioTtys().empty(),
                "sysfs ftdi_sio ttys: " + joined(ftdiSioTtys()));
    FT_DWORD queued = 0;
    const Stopwatch watch;
    const FT_STATUS status = FT_GetQueueStatus(handle, &queued);
    const long long ms = watch.ms();
    report.step("hangup.queue-status-first",
                status == FT_IO_ERROR && ms < static_cast<long long>(kReadTimeoutMs),
                statusName(status) + " after " + std::to_string(ms) + " ms");
    const FT_STATUS closed = FT_Close(handle);
    report.step("hangup.close", closed == FT_OK, statusName(closed));
    // The program's part of the check needs the converter back.
    report.wait("replug");
}

void noteKernelLog(Report& report) {
    for (const std::string& line : kernelLog()) {
        if (line.find("ftdi") != std::string::npos || line.find("FTDI") != std::string::npos) {
            report.note("kernel: " + line);
        }
    }
}

}  // namespace

int main() {
    Report report;
    report.step("plug1.no-d2xx-ports", std::getenv("D2XX_PORTS") == nullptr);

    // The program closes its handle before every open; the first time there is none.
    FT_HANDLE handle = nullptr;
    const FT_STATUS closed = FT_Close(handle);
    report.step("plug1.close-before-open", closed == FT_INVALID_HANDLE, statusName(closed));
    const FT_STATUS opened = FT_Open(0, &handle);
    if (report.step("plug1.open", opened == FT_OK, statusName(opened))) {
        const int fd = checkDeviceZero(report, "plug1");
        configure(report, "plug1", handle);
        checkTermios(report, "plug1", fd);
        transferEveryValue(report, "plug1", handle);
        shortRead(report, handle);
        refusedRate(report, handle);
        unplug(report, handle);
        openWhileUnplugged(report);
        if ((handle = openAfterReplug(report)) != nullptr) {
            const int fdAgain = checkDeviceZero(report, "plug2");
            configure(report, "plug2", handle);
            checkTermios(report, "plug2", fdAgain);
            transferEveryValue(report, "plug2", handle);
            const FT_STATUS last = FT_Close(handle);
            report.step("plug2.close", last == FT_OK, statusName(last));
            hangUpUntouched(report);
        }
    }
    noteKernelLog(report);
    return report.done();
}
