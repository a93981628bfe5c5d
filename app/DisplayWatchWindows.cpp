// Windows has no display server to wait for: Qt's Windows platform plugin comes up or Qt ends
// the program because it cannot find the plugin (platforms\qwindows.dll missing beside the
// program). While the application object is made, that end becomes one message box and
// status 1 instead of an abort that says nothing to a user without a console.
#include <windows.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>

#include "DisplayCheck.h"
#include "UserMessage.h"

namespace app {

namespace {

std::string g_program;
QtMessageHandler g_previous = nullptr;

[[noreturn]] void endWith(const std::string& reason) {
    const std::string line =
        g_program + ": cannot show the window: " + reason.substr(0, reason.find('\n'));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    showMessageBox(QString::fromStdString(g_program), line, MessageKind::Error);
    ExitProcess(kNoDisplayExitStatus);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) endWith(text.toStdString());
    if (g_previous != nullptr) g_previous(type, context, text);
}

}  // namespace

DisplayStartWatch::DisplayStartWatch(std::string program, DisplaySettings, std::chrono::seconds)
    : m_watching(true) {
    g_program = std::move(program);
    g_previous = qInstallMessageHandler(onMessage);
}

void DisplayStartWatch::refuse(const std::string& reason) {
    endWith(reason);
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
