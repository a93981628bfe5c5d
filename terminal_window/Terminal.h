#pragma once
// The program's window and the handlers of its events.

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <string>

#include "CommandEntry.h"
#include "Public_Delarations.h"
#include "ScreenRing.h"

class QAction;

namespace terminal_window {

class DrawingArea;
class KeyboardBox;

/// The program's only window: the screen, the keyboard box, the status line and the menu,
/// wired to the device link, the screen ring, the poll tick and command entry.
///
/// The controls and handlers keep their names as they are. The controls' object names, Text1
/// (the keyboard box), screen1, status1, Timer1, Frame1, Frame2, StatFrame1, Label1, Label2,
/// Label3, Image1 and the menu entries QUIT and CLR_SCR (m_text1, m_screen1, m_status1 and
/// m_timer1 here), are how tests and benchmarks find the controls; each handler is named for the
/// control and event it answers, control_event: Terminal_Load, Terminal_Activate,
/// Terminal_Deactivate, QUIT_Click, CLR_SCR_Click, Timer1_Timer and Text1_KeyPress. Every other
/// name is the program's own.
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

    QTimer& timer1() { return m_timer1; }
    /// How often Timer1 polls the device.
    static constexpr int kTimer1IntervalMs = 100;

signals:
    /// QUIT unloaded the window: the program ends its event loop.
    void quitRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    class ShowWhenDone;
    void buildControls();
    void buildMenu();
    void showMapped();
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
    terminal_logic::ScreenRing m_screenRing;
    terminal_logic::CommandEntry m_entry;
    bool m_deactivatedForOwnWindow = false;
    std::string m_shownOpenReason;
};

}  // namespace terminal_window
