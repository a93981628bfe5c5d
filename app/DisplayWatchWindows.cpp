// Windows has no display server to wait for: Qt's Windows platform plugin comes up, or Qt
// cannot find it (platforms\qwindows.dll missing beside the program), shows its own message
// box saying so and ends the program with its fatal message. While the application object is
// made, that end becomes one line on standard error and status 1 instead of an abort; a start
// refused for want of a screen, which Qt does not report, gets a box of the program's own.
#include <windows.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>

#include "DisplayStartWatch.h"
#include "UserMessage.h"

namespace app {

namespace {

std::string g_program;
QtMessageHandler g_previous = nullptr;

[[noreturn]] void endWith(const std::string& reason, bool showBox) {
    const std::string line =
        g_program + ": cannot show the window: " + reason.substr(0, reason.find('\n'));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (showBox) showMessageBox(QString::fromStdString(g_program), line, MessageKind::Error);
    ExitProcess(kNoDisplayExitStatus);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) endWith(text.toStdString(), false);
    if (g_previous != nullptr) g_previous(type, context, text);
}

}  // namespace

DisplayStartWatch::DisplayStartWatch(std::string program, DisplaySettings, std::chrono::seconds)
    : m_watching(true) {
    g_program = std::move(program);
    g_previous = qInstallMessageHandler(onMessage);
}

void DisplayStartWatch::refuse(const std::string& reason) {
    endWith(reason, true);
}

DisplayStartWatch::~DisplayStartWatch() {
    finished();
}

void DisplayStartWatch::finished() {
    if (!m_watching) return;
    m_watching = false;
    qInstallMessageHandler(g_previous);
}

}  // namespace app
