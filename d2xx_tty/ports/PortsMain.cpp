// velmora-ports: lists the devices the D2XX library over ttys sees, one line per device
// number, and whether each could be opened right now. It answers for device 0, the one
// velmora and velmora-m314 open.

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "OpenReason.h"
#include "TtyInfo.h"

namespace {

using namespace d2xx_tty;

constexpr const char* kProgram = "velmora-ports";
constexpr int kUsageError = 2;
constexpr const char* kDeviceZeroMark = "*";
// --version has no short form, in every program of the project: its getopt code is no
// character.
constexpr int kVersionOption = 0x100;

const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, kVersionOption},
                           {nullptr, 0, nullptr, 0}};

void printHelp() {
    std::printf(
        "Usage: %s [OPTION]\n"
        "List the serial devices that velmora's D2XX library sees, one line per device\n"
        "number, and whether each can be opened right now (and if not, why).\n"
        "\n"
        "Device n is the n-th tty bound to the ftdi_sio driver, counted from 0 in\n"
        "ascending tty number. When %s is set, its colon-separated tty paths are the\n"
        "devices instead, device 0 first.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "velmora and velmora-m314 open device 0, marked %s in the list.\n"
        "\n"
        "Exit status: 0 when device 0 can be opened, 1 otherwise (or when the list\n"
        "cannot be written), 2 on a usage error.\n"
        "See velmora-ports(1) and velmora(1).\n",
        kProgram, kPortsVariable, kDeviceZeroMark);
}

void usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 printable(message).c_str(), kProgram);
}

// What went wrong with a command line option that getopt_long refused: an unknown one, or a
// value given to one that takes none ("--help=1", which getopt_long reports by that
// option's code in `code`; for an unknown short option `code` is its character).
std::string badOption(const char* argument, int code) {
    const std::string text = argument;
    if (text.rfind("--", 0) == 0 && code != 0) {
        for (const option& known : kOptions) {
            if (known.name != nullptr && known.val == code)
                return std::string("option '--") + known.name + "' takes no value";
        }
    }
    if (text.rfind("--", 0) == 0) return "unknown option '" + text.substr(0, text.find('=')) + "'";
    return std::string("unknown option '-") + static_cast<char>(code) + "'";
}

// `status` once everything written has reached standard output; 1 when it has not.
int finish(int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
    std::fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
    return 1;
}

std::string describeTty(const TtyInfo& info) {
    if (!info.description.empty() || !isOnBoardSerialDriver(info.driver)) return info.description;
    return std::string(kOnBoardPort) + ", not an FTDI adapter";
}

std::string orDash(const std::string& text) {
    return text.empty() ? "-" : printable(text);
}

using Row = std::vector<std::string>;

void printTable(const std::vector<Row>& rows) {
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

int listPorts() {
    const SystemFiles files;
    const std::optional<std::string> ports = portsVariable();
    const DeviceList devices = listDevices(ports, files.sysfs);
    if (devices.paths.empty()) {
        std::printf("No devices: %s\n", describe(noDeviceReason(0, ports, files)).c_str());
        return 1;
    }
    std::vector<Row> rows = {
        {"DEVICE", "TTY", "USB ID", "SERIAL", "DRIVER", "DESCRIPTION", "STATE"}};
    bool deviceZeroUsable = false;
    for (std::size_t n = 0; n < devices.paths.size(); ++n) {
        const std::string& path = devices.paths[n];
        const OpenReason reason = probeDevice(static_cast<int>(n), devices.paths, ports, files);
        const TtyInfo info = path.empty() ? TtyInfo{} : ttyInfo(path, files.sysfs);
        const std::string usbId = info.vendorId.empty() && info.productId.empty()
                                      ? ""
                                      : info.vendorId + ":" + info.productId;
        if (n == 0) deviceZeroUsable = reason.kind == OpenReasonKind::Usable;
        rows.push_back(
            {std::to_string(n) + (n == 0 ? kDeviceZeroMark : ""), orDash(path), orDash(usbId),
             orDash(info.serial), orDash(info.driver), orDash(describeTty(info)),
             reason.kind == OpenReasonKind::Usable ? "usable" : "not usable: " + describe(reason)});
    }
    printTable(rows);
    std::printf("%s device 0, the one velmora and velmora-m314 open, is %s\n", kDeviceZeroMark,
                deviceZeroUsable ? "usable" : "not usable");
    return deviceZeroUsable ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // With standard output closed, the first file opened would take its place.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
        return 1;
    }
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, "h", kOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'h':
                printHelp();
                return finish(0);
            case kVersionOption:
                std::printf("%s %s\n", kProgram, VELMORA_VERSION);
                return finish(0);
            default:
                usageError(badOption(argv[optind - 1], optopt));
                return kUsageError;
        }
    }
    if (optind < argc) {
        usageError(std::string("unexpected argument '") + argv[optind] + "'");
        return kUsageError;
    }
    return finish(listPorts());
}
