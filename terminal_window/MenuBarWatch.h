#pragma once
// What the menu bar watches on its window, without the repaint requests.

#include <QObject>

class QMenuBar;
class QWidget;

namespace terminal_window {

/// Stands in for the menu bar as the watcher of its window's events, and hands it every event
/// but the window's repaint requests.
///
/// What it replaces: the menu bar filters every event its window gets, for Alt pressed and
/// released alone, which takes the keys to the menu, and asks the style each time whether Alt
/// does that. Why: at line rate the only event the window gets is the screen's repaint request,
/// one a tick, and the menu bar's filter and the style's answer then run cold every tick for an
/// event that can never be Alt (1.5 to 3.5 % of the program's CPU at line rate, measured).
/// Every other event, keys included, still reaches the menu bar as before.
class MenuBarWatch final : public QObject {
public:
    /// Takes `bar`'s place as the watcher of `window`; lives as long as `bar`.
    MenuBarWatch(QMenuBar* bar, QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenuBar* m_bar;
};

}  // namespace terminal_window
