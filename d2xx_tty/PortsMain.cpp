// velmora-ports: lists the devices the D2XX library over ttys sees, one line per device
// number, and whether each could be opened right now.

#include <getopt.h>

#include <cstdio>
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
        "  -V, --version  show the version and exit\n"
        "\n"
        "Exit status: 0 when at least one device can be opened, 1 otherwise,\n"
        "2 on a usage error.\n"
        "See velmora-ports(1) and velmora(1).\n",
        kProgram, kPortsVariable);
}

// Does not exit itself: each caller in main returns kUsageError right after it. The message
// carries raw command line text, so it goes through printable before it reaches the terminal.
void usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 printable(message).c_str(), kProgram);
}

// Escapes here, before printTable measures the cell, so that the column widths count the text as
// it is printed.
std::string orDash(const std::string& text) {
    return text.empty() ? "-" : printable(text);
}

using Row = std::vector<std::string>;

// Takes two passes, because a column's width is known only after every row has been seen. Widths
// are counted in bytes. With "TTY" above "/dev/ttyUSB0" the width is 12, so the heading gets 12 -
// 3 + 2 = 11 spaces and the path gets 2. The last cell of a row is not padded, so lines have no
// padding at their end.
void printTable(const std::vector<Row>& rows) {
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        // Only ever grows, new columns starting at 0, so rows of different lengths are accepted.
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

// Returns the exit status for main: 1 for an empty list or when no probe came back Usable,
// otherwise 0.
int listPorts() {
    const SystemFiles files;
    const std::optional<std::string> ports = portsVariable();
    const DeviceList devices = listDevices(ports, files.sysfs);
    // With no devices there is no row to carry a reason, so the one for device 0 stands for the
    // whole list.
    if (devices.paths.empty()) {
        std::printf("No devices: %s\n", describe(noDeviceReason(0, ports, files)).c_str());
        return 1;
    }
    std::vector<Row> rows = {
        {"DEVICE", "TTY", "USB ID", "SERIAL", "DRIVER", "DESCRIPTION", "STATE"}};
    bool anyUsable = false;
    for (std::size_t n = 0; n < devices.paths.size(); ++n) {
        const std::string& path = devices.paths[n];
        const OpenReason reason = probeDevice(static_cast<int>(n), devices.paths, ports, files);
        // A device with an empty path keeps its row, so the numbers after it do not shift; its
        // sysfs columns all become "-".
        const TtyInfo info = path.empty() ? TtyInfo{} : ttyInfo(path, files.sysfs);
        // With both ids missing the cell stays empty and shows as "-" rather than a lone ":". With
        // just one missing the colon stays, as in "1234:".
        const std::string usbId = info.vendorId.empty() && info.productId.empty()
                                      ? ""
                                      : info.vendorId + ":" + info.productId;
        anyUsable = anyUsable || reason.kind == OpenReasonKind::Usable;
        rows.push_back(
            {std::to_string(n), orDash(path), orDash(usbId), orDash(info.serial),
             orDash(info.driver), orDash(info.description),
             reason.kind == OpenReasonKind::Usable ? "usable" : "not usable: " + describe(reason)});
    }
    printTable(rows);
    return anyUsable ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    // Silences getopt_long's own messages, leaving usageError to print the only one.
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, "hV", kOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'h':
                // Options act in the order they are met: "-h --bogus" prints the help and returns
                // 0, while "--bogus -h" ends with the usage error.
                printHelp();
                return 0;
            case 'V':
                std::printf("%s %s\n", kProgram, VELMORA_VERSION);
                return 0;
            default:
                usageError(optopt != 0
                               ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                               : std::string("unknown option '") + argv[optind - 1] + "'");
                return kUsageError;
        }
    }
    if (optind < argc) {
        usageError(std::string("unexpected argument '") + argv[optind] + "'");
        return kUsageError;
    }
    const int status = listPorts();
    // Standard output is buffered, so a full disk may show up only at this flush. A failed write
    // turns even a successful listing into status 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write the list to standard output\n", kProgram);
        return 1;
    }
    return status;
}
