#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <memory>
#include <string>

#include "DrawingArea.h"
#include "FakeD2xx.h"
#include "KeyboardBox.h"
#include "Terminal.h"

namespace test_support {

// The two programs' captions.
inline const QString kVelmora = QStringLiteral("Korvane Velmora");
inline const QString kM314 = QStringLiteral("Korvane Velmora (m314)");

/// A Terminal on the in-process fake device, with QUIT recorded instead of ending the process.
class WindowTest : public ::testing::Test {
public:
    /// Runs the events pending: the window system's activation and expose events, and the
    /// paints Qt itself posts (a handler's refresh() paints before it returns).
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    static void saveArtifact(QWidget& widget, const std::string& name) {
        settle();
        widget.grab().save(
            QString::fromStdString(std::string(VELMORA_TEST_ARTIFACTS) + "/" + name + ".png"));
    }

protected:
    void SetUp() override { fake_d2xx::reset(); }

    terminal_window::Terminal& start(const QString& caption = kVelmora) {
        window = std::make_unique<terminal_window::Terminal>(caption, d2xx);
        QObject::connect(window.get(), &terminal_window::Terminal::quitRequested,
                         [this] { ++quitRequests; });
        window->Terminal_Load();
        return *window;
    }

    device_link::D2xxLibrary d2xx{fake_d2xx::table()};
    std::unique_ptr<terminal_window::Terminal> window;
    int quitRequests = 0;
};

}  // namespace test_support
