#include "MenuBarWatch.h"

#include <QEvent>
#include <QMenuBar>

namespace terminal_window {

MenuBarWatch::MenuBarWatch(QMenuBar* bar, QWidget* window) : QObject(bar), m_bar(bar) {
    window->removeEventFilter(bar);
    window->installEventFilter(this);
}

bool MenuBarWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) return false;
    return static_cast<QObject*>(m_bar)->eventFilter(watched, event);
}

}  // namespace terminal_window
