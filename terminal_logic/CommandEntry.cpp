/*
 * Handles one key at a time: it is echoed to the screen, then added to the typed command or, on
 * Enter, used to fill the pending command. Enter also sets ClearInputOnKey, so the box keeps
 * showing the finished command until the next other key.
 */
#include "CommandEntry.h"

namespace terminal_logic {

namespace {
constexpr std::int16_t kEnter = 13;
}

void CommandEntry::keyPress(std::int16_t& keyAscii) {
    const std::int16_t echo = keyAscii;
    m_screen.CurrentColour = kKeyColour;
    m_screen.PutScreenChar(echo);

    const char character = static_cast<char>(static_cast<unsigned char>(keyAscii));
    if (keyAscii == kEnter) {
        ClearInputOnKey = 1;
        // Enter alone repeats LastCommand, which already ends in its carriage return.
        if (TypedCommand.empty()) {
            m_pendingCommand = LastCommand;
        } else {
            TypedCommand.push_back(character);
            LastCommand = TypedCommand;
            m_pendingCommand = TypedCommand;
            TypedCommand.clear();
        }
    } else {
        if (ClearInputOnKey == 1) {
            m_box.setText({});
            ClearInputOnKey = 0;
        }
        m_box.setText(m_box.text() + character);
        TypedCommand.push_back(character);
    }
    keyAscii = 0;
}

void clearScreenAndBox(ScreenRing& screen, InputBox& box) {
    box.setText({});
    screen.clearScreen();
}

}  // namespace terminal_logic
