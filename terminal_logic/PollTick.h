#pragma once
// The poll tick: what the window's timer does every 100 ms with the device.

#include "DrawSurface.h"
#include "Public_Delarations.h"
#include "ScreenRing.h"

namespace terminal_logic {

/// One poll tick: write the pending command, query the receive queue, read at
/// most one receive buffer's worth, show what arrived in red, then print the status line.
/// Any failed device operation reopens the device and skips to showing.
void runPollTick(device_link::DeviceLink& link, ScreenRing& screen, DrawSurface& status);

}  // namespace terminal_logic
