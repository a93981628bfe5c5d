// The window on the test D2XX library file, loaded by its bare name through the real loader.
#include <dlfcn.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <cstdint>
#include <string>

#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using test_support::screen1;
using test_support::status1;
using test_support::text1;

class Conversation : public ::testing::Test {
protected:
    void SetUp() override {
        // Held for the whole test, so that the device state starts fresh and stays put.
        m_library = dlopen("FTD2XX.DLL", RTLD_NOW);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto* accessor =
            reinterpret_cast<fake_d2xx::State* (*)()>(dlsym(m_library, "TestD2xx_State"));
        ASSERT_NE(accessor, nullptr);
        device = accessor();
        *device = fake_d2xx::State{};

        window = std::make_unique<terminal_window::Terminal>(test_support::kVelmora, d2xx);
        window->Terminal_Load();
        ASSERT_EQ(test_support::statusText(*window), "Open OK");
        // The tests tick by hand. A tick of the running timer while events are processed for
        // a grab would read what a test has not given yet, and say so on the status line.
        window->timer1().stop();
    }

    void TearDown() override {
        window.reset();
        if (m_library != nullptr) dlclose(m_library);
    }

    void type(const QString& text) {
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, text1(*window), Qt::Key_unknown,
                                QString(character), Qt::NoModifier);
    }

    std::size_t writes() const {
        return static_cast<std::size_t>(
            std::count_if(device->calls.begin(), device->calls.end(),
                          [](const std::string& c) { return c.rfind("FT_Write", 0) == 0; }));
    }

    // Rows of `area` (in lines of its grid) that hold at least one pixel of `colour`.
    static std::vector<int> rowsWith(terminal_window::DrawingArea& area, QColor colour) {
        test_support::WindowTest::settle();
        const QImage image = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int step = area.cells().lineSpacing;
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour) {
                    if (rows.empty() || rows.back() != y / step) rows.push_back(y / step);
                    break;
                }
        return rows;
    }

    // The status text is small and antialiased: look for its navy tint, not exact pixels.
    static bool hasNavyText(terminal_window::DrawingArea& area) {
        test_support::WindowTest::settle();
        const QImage image = area.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.blue() - pixel.red() > 60 && pixel.red() < 100) return true;
            }
        return false;
    }

    device_link::D2xxLibrary d2xx{
        "FTD2XX.DLL", [](const device_link::BindFailure& failure) { FAIL() << failure.message(); }};
    std::unique_ptr<terminal_window::Terminal> window;
    fake_d2xx::State* device = nullptr;

private:
    void* m_library = nullptr;
};

TEST_F(Conversation, IdEnterWritesExactlyTheThreeBytesAndTheAnswerShowsRed) {
    window->activateWindow();
    type("ID");
    type("\r");
    EXPECT_EQ(text1(*window)->toPlainText(), "ID");
    window->Timer1_Timer();
    window->Timer1_Timer();
    EXPECT_EQ(writes(), 1u);
    // On the handle the last open returned (the window opens the device twice at load).
    const std::string handle =
        "h" + std::to_string(reinterpret_cast<std::uintptr_t>(device->openHandle));
    EXPECT_NE(device->openHandle, nullptr);
    EXPECT_NE(
        std::find(device->calls.begin(), device->calls.end(), "FT_Write " + handle + " 49 44 0D"),
        device->calls.end());

    device->received = "KORVANE VELMORA-SIM\r\n";
    window->Timer1_Timer();

    const auto& page = screen1(*window)->page();
    EXPECT_EQ(page[0].text, "ID");
    EXPECT_EQ(page[1].text, "KORVANE VELMORA-SIM");
    EXPECT_EQ(rowsWith(*screen1(*window), QColor(0, 0, 255)), std::vector<int>{0});
    EXPECT_EQ(rowsWith(*screen1(*window), QColor(255, 0, 0)), std::vector<int>{1});
    EXPECT_EQ(status1(*window)->page()[0].text, " Read OK");
    EXPECT_EQ(status1(*window)->page().size(), 1u);
    EXPECT_TRUE(hasNavyText(*status1(*window)));
    test_support::WindowTest::saveArtifact(*window, "velmora-conversation");
}

TEST_F(Conversation, PasteMiddleClickAndContextMenuDoNotReachTheBox) {
    type("AB");
    QApplication::clipboard()->setText("PASTED");
    QTest::keyClick(text1(*window), Qt::Key_Insert, Qt::ShiftModifier);
    text1(*window)->paste();
    QTest::mouseClick(text1(*window)->viewport(), Qt::MiddleButton);
    EXPECT_EQ(text1(*window)->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(text1(*window)->toPlainText(), "AB");
    type("\r");
    window->Timer1_Timer();
    EXPECT_EQ(device->written, "AB\r") << "the command is what was typed, and only that";
}

TEST_F(Conversation, ClearScreenEmptiesScreenAndBoxButNotTheTypedCommand) {
    type("AB");
    window->CLR_SCR_Click();
    EXPECT_EQ(text1(*window)->toPlainText(), "");
    EXPECT_EQ(screen1(*window)->page().size(), 0u);
    type("C\r");
    window->Timer1_Timer();
    EXPECT_EQ(device->written, "ABC\r");
    EXPECT_EQ(screen1(*window)->page()[0].text, "C");
}

}  // namespace
