#include "PollTick.h"

#include <algorithm>

namespace terminal_logic {

using device_link::DeviceLink;

namespace {

// Returns false when the tick has to reopen the device and go straight to showing.
bool transfer(DeviceLink& link) {
    device_link::D2xxLibrary& d2xx = link.d2xx();
    if (!link.PendingCommand.empty()) {
        if (d2xx.FT_Write(link.DeviceHandle, link.PendingCommand.data(),
                          static_cast<FT_DWORD>(link.PendingCommand.size()),
                          &link.BytesWritten) != FT_OK)
            return false;
        link.PendingCommand.clear();
    }
    if (d2xx.FT_GetQueueStatus(link.DeviceHandle, &link.QueueCount) != FT_OK) return false;
    if (link.QueueCount == 0) {
        link.StatusText = device_link::kRecBufferEmpty;
        return true;
    }
    // A read never asks for more than the buffer holds; the rest stays queued for the next tick.
    const FT_DWORD request =
        std::min<FT_DWORD>(link.QueueCount, static_cast<FT_DWORD>(link.ReceiveBuffer.size()));
    link.BytesReturned = 0;
    if (d2xx.FT_Read(link.DeviceHandle, link.ReceiveBuffer.data(), request, &link.BytesReturned) !=
        FT_OK)
        return false;
    link.StatusText = device_link::kReadOk;
    // A library that claims more than was asked for gets only what fits.
    const FT_DWORD received = std::min(link.BytesReturned, request);
    link.ReceivedText.append(link.ReceiveBuffer.data(), received);
    return true;
}

}  // namespace

void runPollTick(DeviceLink& link, ScreenRing& screen, DrawSurface& status) {
    if (!transfer(link)) link.ReopenDevice();

    for (const char received : link.ReceivedText) {
        screen.CurrentColour = kAnswerColour;
        screen.PutScreenChar(static_cast<std::int16_t>(static_cast<unsigned char>(received)));
    }
    link.ReceivedText.clear();

    status.clear();
    status.print(link.StatusText);
}

}  // namespace terminal_logic
