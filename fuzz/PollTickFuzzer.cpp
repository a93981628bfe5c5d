// The poll tick against a device whose every answer comes from the input: any status from any
// operation, queue counts up to 0xFFFFFFFF, short reads, read counts that overstate what
// arrived, data of any value, and commands pending on some ticks.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "PollTick.h"
#include "PrintedPage.h"
#include "Public_Delarations.h"
#include "ScreenRing.h"

namespace {

using device_link::DeviceLink;
using terminal_logic::DrawSurface;
using terminal_logic::PrintedPage;
using terminal_logic::Rgb;

// Ticks stop sooner when the input runs dry, since from then on every draw from it would return
// the lowest value of its range and the ticks would repeat each other.
constexpr int kMaxTicks = 16;
constexpr std::size_t kMaxCommandLength = 64;

// Counts clears and keeps the last line printed: the status line's one line.
class CountingSurface final : public DrawSurface {
public:
    void clear() override { ++clears; }
    void setTextColour(Rgb) override {}
    void print(std::string_view text) override { last.assign(text); }

    int clears = 0;
    std::string last;
};

// What the device saw and answered during the current tick.
struct TickRecord {
    bool writeCalled = false;
    bool writeOk = false;
    std::string written;
    bool queueCalled = false;
    bool queueOk = false;
    FT_DWORD queueCount = 0;
    bool readCalled = false;
    bool readOk = false;
    // Only the smaller of this request and the claimed count may reach the screen, so checkTick
    // needs both.
    FT_DWORD readRequest = 0;
    FT_DWORD claimed = 0;
};

struct Device {
    FuzzedDataProvider* input = nullptr;
    DeviceLink* link = nullptr;
    TickRecord tick;
};

// The table's functions are handed a handle but no context, so this global is their way to the
// input, the link and the record of the running tick. It has to be set before the first device
// call.
Device device;

FT_STATUS nextStatus() {
    // Weights the draw towards success so that runs get past the open sequence: 192 of 256 values
    // give FT_OK, 0xC0 to 0xEF give the small codes 0 to 47 (0xC4 gives 4), and the last 16 draw a
    // full-width status. An exhausted input yields 0, hence FT_OK.
    const std::uint8_t choice = device.input->ConsumeIntegral<std::uint8_t>();
    if (choice < 0xC0) return FT_OK;
    if (choice < 0xF0) return static_cast<FT_STATUS>(choice - 0xC0);
    return device.input->ConsumeIntegral<FT_STATUS>();
}

FT_DWORD nextQueueCount() {
    FuzzedDataProvider& in = *device.input;
    // Half the selector values give an ordinary count of 1 to 300. Case 2 straddles the 256 byte
    // limit that checkTick expects of one read.
    switch (in.ConsumeIntegral<std::uint8_t>() % 8) {
        case 0:
            return 0;
        case 1:
            return 0xFFFFFFFFu;
        case 2:
            return in.ConsumeIntegralInRange<FT_DWORD>(254, 258);
        case 3:
            return in.ConsumeIntegral<FT_DWORD>();
        default:
            return in.ConsumeIntegralInRange<FT_DWORD>(1, 300);
    }
}

FT_STATUS openDevice(int, FT_HANDLE* handle) {
    const FT_STATUS status = nextStatus();
    // A failing open may still write the handle or leave it untouched, and a successful one may
    // deliver any value, zero included.
    if (status == FT_OK || device.input->ConsumeBool())
        *handle = reinterpret_cast<FT_HANDLE>(device.input->ConsumeIntegral<std::uintptr_t>());
    return status;
}

FT_STATUS closeDevice(FT_HANDLE) {
    return nextStatus();
}

FT_STATUS writeDevice(FT_HANDLE, void* buffer, FT_DWORD count, FT_DWORD* written) {
    TickRecord& tick = device.tick;
    FUZZ_CHECK(!tick.writeCalled);
    tick.writeCalled = true;
    // Copied at once, because the link empties PendingCommand after a successful write and the
    // buffer may no longer hold the command when checkTick compares it.
    tick.written.assign(static_cast<const char*>(buffer), count);
    const FT_STATUS status = nextStatus();
    // Success is judged by the status alone. The count written back may be anything, and checkTick
    // still expects the command to be gone after FT_OK.
    tick.writeOk = status == FT_OK;
    *written = device.input->ConsumeBool() ? count : device.input->ConsumeIntegral<FT_DWORD>();
    return status;
}

FT_STATUS queueStatus(FT_HANDLE, FT_DWORD* rxBytes) {
    TickRecord& tick = device.tick;
    FUZZ_CHECK(!tick.queueCalled);
    tick.queueCalled = true;
    const FT_STATUS status = nextStatus();
    tick.queueOk = status == FT_OK;
    // Recorded even when the status is a failure: a nonzero count next to a bad status must not
    // lead to a read.
    tick.queueCount = nextQueueCount();
    *rxBytes = tick.queueCount;
    return status;
}

FT_STATUS readDevice(FT_HANDLE, void* buffer, FT_DWORD count, FT_DWORD* returned) {
    TickRecord& tick = device.tick;
    FuzzedDataProvider& in = *device.input;
    FUZZ_CHECK(!tick.readCalled);
    tick.readCalled = true;
    tick.readRequest = count;
    // The request has to fit the receive buffer it points into; past that array lies the rest
    // of the link, where a sanitizer would not notice an overrun.
    const auto& receive = device.link->ReceiveBuffer;
    FUZZ_CHECK(count <= receive.size());
    FUZZ_CHECK(static_cast<char*>(buffer) == receive.data());
    const FT_STATUS status = nextStatus();
    tick.readOk = status == FT_OK;
    const std::string arrived =
        in.ConsumeBytesAsString(in.ConsumeIntegralInRange<FT_DWORD>(0, count));
    std::memcpy(buffer, arrived.data(), std::min<std::size_t>(arrived.size(), count));
    const auto actual = static_cast<FT_DWORD>(arrived.size());
    // Half the selector values report the true count. Case 0 can overstate or understate it, and
    // case 1 claims the request or up to 300 more, so a request of 256 may come back as 556.
    switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
        case 0:
            tick.claimed = in.ConsumeIntegral<FT_DWORD>();
            break;
        case 1:
            tick.claimed = count + in.ConsumeIntegralInRange<FT_DWORD>(0, 300);
            break;
        default:
            tick.claimed = actual;
    }
    *returned = tick.claimed;
    return status;
}

device_link::D2xxTable fuzzedTable() {
    device_link::D2xxTable table;
    table.FT_Open = openDevice;
    table.FT_Close = closeDevice;
    table.FT_Read = readDevice;
    table.FT_Write = writeDevice;
    // The settings and purge calls leave no trace in the tick record; their failures are visible
    // only through the link's StatusText.
    table.FT_SetBaudRate = [](FT_HANDLE, FT_ULONG) { return nextStatus(); };
    table.FT_SetDataCharacteristics = [](FT_HANDLE, FT_UCHAR, FT_UCHAR, FT_UCHAR) {
        return nextStatus();
    };
    table.FT_SetFlowControl = [](FT_HANDLE, FT_USHORT, FT_UCHAR, FT_UCHAR) { return nextStatus(); };
    table.FT_Purge = [](FT_HANDLE, FT_ULONG) { return nextStatus(); };
    table.FT_SetTimeouts = [](FT_HANDLE, FT_ULONG, FT_ULONG) { return nextStatus(); };
    table.FT_GetQueueStatus = queueStatus;
    return table;
}

constexpr std::array<std::string_view, 9> kStatusTexts = {
    device_link::kOpenOk,
    device_link::kOpenFailed,
    device_link::kPurgeFailed,
    device_link::kSetBaudRateFailed,
    device_link::kSetDataCharacteristicsFailed,
    device_link::kSetFlowControlFailed,
    device_link::kSetTimeoutFailed,
    device_link::kRecBufferEmpty,
    device_link::kReadOk,
};

bool isStatusText(std::string_view text) {
    return std::find(kStatusTexts.begin(), kStatusTexts.end(), text) != kStatusTexts.end();
}

// Leaves the seven texts that opening the device can end with, by taking out the two that belong
// to a poll without failures.
bool isOpenOutcome(std::string_view text) {
    return isStatusText(text) && text != device_link::kRecBufferEmpty &&
           text != device_link::kReadOk;
}

// Checks what the device saw and what the link and the status line say after the tick; returns
// how many of the received bytes the tick should have shown.
std::size_t checkTick(const DeviceLink& link, const std::string& pendingBefore,
                      const CountingSurface& status, int statusClears) {
    const TickRecord& tick = device.tick;
    FUZZ_CHECK(link.ReceivedText.empty());
    FUZZ_CHECK(isStatusText(link.StatusText));
    FUZZ_CHECK(status.clears == statusClears + 1 && status.last == link.StatusText);

    FUZZ_CHECK(tick.writeCalled == !pendingBefore.empty());
    if (tick.writeCalled) FUZZ_CHECK(tick.written == pendingBefore);
    if (tick.writeCalled && !tick.writeOk) {
        FUZZ_CHECK(link.PendingCommand == pendingBefore);
        FUZZ_CHECK(!tick.queueCalled);
    } else {
        FUZZ_CHECK(link.PendingCommand.empty());
        FUZZ_CHECK(tick.queueCalled);
    }

    const bool wantRead = tick.queueOk && tick.queueCount != 0;
    FUZZ_CHECK(tick.readCalled == wantRead);
    if (wantRead) FUZZ_CHECK(tick.readRequest == std::min<FT_DWORD>(tick.queueCount, 256));

    const bool failed = (tick.writeCalled && !tick.writeOk) ||
                        (tick.queueCalled && !tick.queueOk) || (tick.readCalled && !tick.readOk);
    if (failed) {
        FUZZ_CHECK(isOpenOutcome(link.StatusText));
        return 0;
    }
    if (tick.readCalled) {
        FUZZ_CHECK(link.StatusText == device_link::kReadOk);
        return std::min(tick.claimed, tick.readRequest);
    }
    FUZZ_CHECK(link.StatusText == device_link::kRecBufferEmpty);
    return 0;
}

// A line longer than any the ring prints, left on the screen's page before each tick: it is
// gone after the tick only if the ring drew the page again.
const std::string kStale(2 * terminal_logic::kMaxLineLength, '?');

// The screen as the tick left it, against a ring that was given the characters the ticks should
// have shown: the same ring, and the same page; a tick that should have shown nothing left the
// page as it was, `before`.
void checkScreen(const terminal_logic::ScreenRing& screen, const PrintedPage& page,
                 const terminal_logic::ScreenRing& expected, const PrintedPage& expectedPage,
                 std::size_t shown, const PrintedPage& before) {
    FUZZ_CHECK(screen.ScreenLines == expected.ScreenLines);
    FUZZ_CHECK(screen.LineColours == expected.LineColours);
    FUZZ_CHECK(screen.LineIndex == expected.LineIndex && screen.LineLength == expected.LineLength &&
               screen.Wrapped == expected.Wrapped);
    FUZZ_CHECK(page.sameContent(shown == 0 ? before : expectedPage));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    device_link::D2xxLibrary d2xx(fuzzedTable());
    DeviceLink link(d2xx);
    // A row more than the ring draws, for the stale line.
    PrintedPage screenPage(terminal_logic::kScreenLineCount + 1);
    terminal_logic::ScreenRing screen(screenPage);
    PrintedPage expectedPage(terminal_logic::kScreenLineCount + 1);
    terminal_logic::ScreenRing expected(expectedPage);
    CountingSurface statusArea;
    device = Device{&input, &link, {}};

    link.OpenDevice();
    FUZZ_CHECK(isOpenOutcome(link.StatusText));
    for (int tick = 0; tick < kMaxTicks && input.remaining_bytes() > 0; ++tick) {
        if (link.PendingCommand.empty() && input.ConsumeBool()) {
            link.PendingCommand = input.ConsumeRandomLengthString(kMaxCommandLength) + '\r';
        }
        const std::string pendingBefore = link.PendingCommand;
        const int statusClears = statusArea.clears;
        screenPage.print(kStale);
        const PrintedPage before = screenPage;
        device.tick = TickRecord{};
        terminal_logic::runPollTick(link, screen, statusArea);
        const std::size_t shown = checkTick(link, pendingBefore, statusArea, statusClears);
        for (std::size_t i = 0; i < shown; ++i) {
            expected.CurrentColour = terminal_logic::kAnswerColour;
            expected.PutScreenChar(
                static_cast<std::int16_t>(static_cast<unsigned char>(link.ReceiveBuffer[i])));
        }
        checkScreen(screen, screenPage, expected, expectedPage, shown, before);
    }
    device = Device{};
    return 0;
}
