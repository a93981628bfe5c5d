// The host side of the qemu_ftdi_driver test (see ../README.md): runs QEMU, holds the far end
// of its emulated FTDI converter, and at the end reads QEMU's trace for what the guest's
// ftdi_sio driver asked the converter to do.
//
// Usage: qemu_ftdi_host --socket PATH --console-log FILE --qemu-log FILE --trace FILE
//                       --timeout SECONDS -- QEMU-COMMAND...
// A trace FILE of - means that this QEMU has no trace backend.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "HostSession.h"
#include "TraceCheck.h"

namespace {

using namespace qemu_host;

constexpr std::uint16_t kSevenSpaceTwo = 0x1407;
constexpr int kBaudRate = 9600;
constexpr int kNoFlowControl = 0;
constexpr std::size_t kAttachments = 4;

int failures = 0;

void check(const std::string& name, bool ok, const std::string& detail) {
    if (!ok) ++failures;
    std::printf("TRACE %s %s %s\n", name.c_str(), ok ? "OK" : "FAIL", detail.c_str());
}

std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Each attachment's last requests are what the converter was left with after the open
// sequence: 9600 Bd, 7 data bits, space parity, 2 stop bits, no flow control.
void checkTrace(const std::string& path) {
    if (path == "-") {
        std::printf("TRACE none: this QEMU has no trace backend, the requests go unchecked\n");
        return;
    }
    std::ifstream in(path);
    const std::vector<Attachment> attachments = readTrace(in);
    check("attachments-with-requests", attachments.size() == kAttachments,
          std::to_string(attachments.size()) + " in " + path);
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const Attachment& a = attachments[i];
        const std::string plug = "plug" + std::to_string(i + 1);
        const std::uint16_t data = a.dataValue.value_or(0);
        check(plug + ".set-data", a.dataValue == kSevenSpaceTwo,
              a.dataValue ? hex(data) + ": " + describe(decodeSetData(data)) +
                                (a.dataRefused ? " (stalled by the emulated chip)" : "")
                          : "never sent");
        check(plug + ".set-baud", a.baudRate == kBaudRate,
              a.baudValue
                  ? hex(*a.baudValue) + ": " + std::to_string(a.baudRate.value_or(0)) + " Bd"
                  : "never sent");
        check(plug + ".set-flow-control", a.flowControl == kNoFlowControl,
              a.flowControl ? "mode " + std::to_string(*a.flowControl) : "never sent");
    }
}

bool parse(int argc, char** argv, SessionOptions& options, std::string& tracePath) {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--socket") {
            options.socketPath = value;
        } else if (flag == "--console-log") {
            options.consoleLog = value;
        } else if (flag == "--qemu-log") {
            options.qemuStderr = value;
        } else if (flag == "--trace") {
            tracePath = value;
        } else if (flag == "--timeout") {
            options.timeout = std::chrono::seconds(std::stoi(value));
        } else {
            return false;
        }
    }
    if (i >= argc || std::strcmp(argv[i], "--") != 0) return false;
    options.qemu.assign(argv + i + 1, argv + argc);
    return !options.qemu.empty() && !options.socketPath.empty() && !options.consoleLog.empty() &&
           !options.qemuStderr.empty() && !tracePath.empty();
}

}  // namespace

int main(int argc, char** argv) {
    SessionOptions options;
    std::string tracePath;
    if (!parse(argc, argv, options, tracePath)) {
        std::fprintf(stderr,
                     "usage: %s --socket PATH --console-log FILE --qemu-log FILE --trace FILE "
                     "--timeout SECONDS -- QEMU-COMMAND...\n",
                     argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    bool ok = Session(options).run();
    checkTrace(tracePath);
    ok = ok && failures == 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("qemu_ftdi_driver: %s in %.1f s\n", ok ? "PASSED" : "FAILED", took.count());
    return ok ? 0 : 1;
}
