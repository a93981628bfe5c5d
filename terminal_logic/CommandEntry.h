#pragma once
// Command entry: what each key typed into the keyboard box does to the screen and the command.

#include <cstdint>
#include <string>

#include "ScreenRing.h"

namespace terminal_logic {

/// The keyboard box as command entry sees it: a text of 8-bit codes it sets and extends.
class InputBox {
public:
    virtual ~InputBox() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

/// Turns key presses into commands: echoes every key in blue, builds the typed command, and on
/// Enter hands it, ended by a carriage return, to the single pending-command slot.
class CommandEntry {
public:
    CommandEntry(ScreenRing& screen, InputBox& box, std::string& pendingCommand)
        : m_screen(screen), m_box(box), m_pendingCommand(pendingCommand) {}

    /// Handles one key with 8-bit code `keyAscii`. The code is taken by reference and set to 0
    /// afterwards, as the key-press handler (Text1_KeyPress) takes and leaves it: the 0 says the
    /// key was used up, which the tests and the fuzzer check; nothing else reads it, the
    /// keyboard box never inserting a character itself.
    void keyPress(std::int16_t& keyAscii);

    std::string TypedCommand;
    std::string LastCommand;
    std::int16_t ClearInputOnKey = 1;

private:
    ScreenRing& m_screen;
    InputBox& m_box;
    std::string& m_pendingCommand;
};

/// CLEAR SCREEN: empties the box and the screen. The typed command, the colours and the pending
/// command are left as they are.
void clearScreenAndBox(ScreenRing& screen, InputBox& box);

}  // namespace terminal_logic
