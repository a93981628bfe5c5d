#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "CommandEntry.h"
#include "Public_Delarations.h"
#include "ScreenRing.h"

class QAction;

namespace terminal_window {

class DrawingArea;
class KeyboardBox;

/// The program's only window: the screen, the keyboard box, the status line and the menu,
/// wired to the device link, the screen ring, the poll cycle and command entry.
class Terminal final : public QMainWindow {
    Q_OBJECT
public:
    /// The window titled `caption`, talking to the device through `d2xx`.
    Terminal(const QString& caption, device_link::D2xxLibrary& d2xx, QWidget* parent = nullptr);
    ~Terminal() override;

    /// Starts the program: resets the state, shows the window (which activates it) and opens the
    /// device once more.
    void Terminal_Load();
    void Terminal_Activate();
    void Terminal_Deactivate();
    void QUIT_Click();
    void CLR_SCR_Click();
    void Timer1_Timer();
    void Text1_KeyPress(std::int16_t& KeyAscii);

    /// What QUIT does after unloading the window; ends the event loop unless a test replaces it.
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    QTimer& timer1() { return m_timer1; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class ShowWhenDone;
    void buildControls();
    void buildMenu();
    void connectEvents();
    void printStatus();
    void showOpenReason();

    device_link::DeviceLink m_link;
    DrawingArea* m_screen1 = nullptr;
    DrawingArea* m_status1 = nullptr;
    KeyboardBox* m_text1 = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_clearAction = nullptr;
    QTimer m_timer1;
    terminal_logic::ScreenRing m_screen;
    terminal_logic::CommandEntry m_entry;
    std::function<void()> m_quit;
    bool m_deactivatedForOwnWindow = false;
    std::string m_shownOpenReason;
};

}  // namespace terminal_window
