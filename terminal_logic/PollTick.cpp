/*
 * Passes each received byte through the screen ring, then reprints the status line, which also
 * happens after a failed exchange.
 */
#include "PollTick.h"

namespace terminal_logic {

using device_link::DeviceLink;

void runPollTick(DeviceLink& link, ScreenRing& screen, DrawSurface& status) {
    if (!link.exchange()) link.ReopenDevice();

    for (const char received : link.ReceivedText) {
        screen.CurrentColour = kAnswerColour;
        // The step through unsigned char keeps bytes above 127 positive: 0xE9 becomes 233, not
        // -23.
        screen.PutScreenChar(static_cast<std::int16_t>(static_cast<unsigned char>(received)));
    }
    link.ReceivedText.clear();

    status.clear();
    status.print(link.StatusText);
}

}  // namespace terminal_logic
