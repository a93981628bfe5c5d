#include "Terminal.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include "Controls.h"
#include "DrawingArea.h"
#include "Fonts.h"
#include "KeyboardBox.h"
#include "Layout.h"
#include "MenuBarWatch.h"
#include "PollTick.h"

namespace terminal_window {

Terminal::Terminal(const QString& caption, device_link::D2xxLibrary& d2xx, QWidget* parent)
    : QMainWindow(parent),
      m_link(d2xx),
      m_screen1(controls::makeScreen1()),
      m_status1(controls::makeStatus1()),
      m_text1(controls::makeText1()),
      m_screenRing(m_screen1->surface()),
      m_entry(m_screenRing, *m_text1, m_link.PendingCommand) {
    setObjectName("Terminal");
    setWindowTitle(caption);
    setWindowIcon(QIcon(":/velmora/icon.png"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(arialBlackFont(controls::kDialogPointSize));
    setCursor(Qt::ArrowCursor);
    controls::greyBackground(this);
    buildMenu();
    buildControls();
    new MenuBarWatch(menuBar(), this);
    setFixedSize(layout::kClientSize.width(),
                 layout::kClientSize.height() + menuBar()->sizeHint().height());
    move(layout::kWindowPosition);
    // Shown after the window, by showMapped(): a control shown with the window would send Qt its
    // accessibility notice before the window maps (see giveWords).
    centralWidget()->hide();
    menuBar()->hide();
    m_timer1.setObjectName("Timer1");
    m_timer1.setInterval(kTimer1IntervalMs);
    // A coarse timer still ticks every 100 ms, on the tenths of a second, where the system's
    // other coarse timers wake too: a core wakes once for all those due on it.
    m_timer1.setTimerType(Qt::CoarseTimer);
    connectEvents();
}

Terminal::~Terminal() = default;

void Terminal::buildMenu() {
    m_quitAction = menuBar()->addAction("QUIT");
    m_quitAction->setObjectName("QUIT");
    m_clearAction = menuBar()->addAction("CLEAR SCREEN");
    m_clearAction->setObjectName("CLR_SCR");
}

void Terminal::buildControls() {
    using namespace controls;
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(layout::kClientSize);
    greyBackground(client);
    setCentralWidget(client);

    // Frames first, so that the controls they surround are drawn above them.
    frame(client, "Frame1", "SCREEN", layout::kFrame1);
    frame(client, "Frame2", "KEYBOARD INPUT", layout::kFrame2);
    frame(client, "StatFrame1", "Status", layout::kStatFrame1);

    const QFont labelFont = arialFont(kDialogPointSize);
    label(client, "Label1", layout::kLabel1, labelFont);
    label(client, "Label2", layout::kLabel2, labelFont);
    label(client, "Label3", layout::kLabel3, arialNarrowFont(kDialogPointSize), kNavy);
    makeImage1(client);

    m_screen1->setParent(client);
    m_screen1->move(layout::kScreen1.topLeft());
    m_status1->setParent(client);
    m_status1->move(layout::kStatus1.topLeft());
    m_text1->setParent(client);
    m_text1->setGeometry(layout::kText1);
}

void Terminal::connectEvents() {
    connect(m_quitAction, &QAction::triggered, this, &Terminal::QUIT_Click);
    connect(m_clearAction, &QAction::triggered, this, &Terminal::CLR_SCR_Click);
    connect(&m_timer1, &QTimer::timeout, this, &Terminal::Timer1_Timer);
    m_text1->setKeyHandler([this](std::int16_t& keyAscii) { Text1_KeyPress(keyAscii); });
}

// Put at the head of every handler that draws: when the handler is done, each drawing area
// shows what was drawn into it, repainting only if that changed.
class Terminal::ShowWhenDone {
public:
    explicit ShowWhenDone(Terminal& window) : m_window(window) {}
    ~ShowWhenDone() {
        m_window.m_screen1->refresh();
        m_window.m_status1->refresh();
    }
    ShowWhenDone(const ShowWhenDone&) = delete;
    ShowWhenDone& operator=(const ShowWhenDone&) = delete;

private:
    Terminal& m_window;
};

void Terminal::printStatus() {
    m_status1->print(m_link.StatusText);
}

// The status line keeps its fixed text; why the device could not be opened, when the library
// can say, is its tooltip and accessible description. Asked after every open, compared here
// so that an unchanged reason (every tick while unplugged) costs no conversion and no notice.
void Terminal::showOpenReason() {
    const std::string& reason = m_link.lastOpenReason();
    if (reason == m_shownOpenReason) return;
    m_shownOpenReason = reason;
    m_status1->setDescription(QString::fromUtf8(m_shownOpenReason));
}

void Terminal::Terminal_Load() {
    const ShowWhenDone done(*this);
    m_entry.ClearInputOnKey = 1;
    m_screenRing.LineLength = 0;
    m_screenRing.LineIndex = 0;
    m_screenRing.Wrapped = 0;
    // Showing the window activates it; Qt reports activation later, if at all, so the
    // activation handler runs here as part of showing.
    showMapped();
    m_text1->setFocus();
    Terminal_Activate();
    m_link.OpenDevice();
    printStatus();
    showOpenReason();
}

// The window maps first, as an empty window would, then its contents are shown and named, all
// before the event loop runs again, so its first paint shows them.
void Terminal::showMapped() {
    show();
    menuBar()->show();
    centralWidget()->show();
    controls::giveWords(*centralWidget());
}

void Terminal::Terminal_Activate() {
    const ShowWhenDone done(*this);
    m_link.OpenDevice();
    printStatus();
    showOpenReason();
    m_timer1.start();
}

void Terminal::Terminal_Deactivate() {
    m_timer1.stop();
}

void Terminal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    // Only another window of this program deactivates this one; focus moving to another
    // program changes nothing.
    QWidget* active = QApplication::activeWindow();
    if (!isActiveWindow() && active != nullptr && active != this) {
        m_deactivatedForOwnWindow = true;
        Terminal_Deactivate();
    } else if (isActiveWindow() && m_deactivatedForOwnWindow) {
        m_deactivatedForOwnWindow = false;
        Terminal_Activate();
    }
}

void Terminal::QUIT_Click() {
    m_timer1.stop();
    hide();
    emit quitRequested();
}

void Terminal::CLR_SCR_Click() {
    const ShowWhenDone done(*this);
    terminal_logic::clearScreenAndBox(m_screenRing, *m_text1);
}

void Terminal::Timer1_Timer() {
    const ShowWhenDone done(*this);
    terminal_logic::runPollTick(m_link, m_screenRing, *m_status1);
    showOpenReason();
}

void Terminal::Text1_KeyPress(std::int16_t& KeyAscii) {
    const ShowWhenDone done(*this);
    m_entry.keyPress(KeyAscii);
}

}  // namespace terminal_window
