// Why the device could not be opened, where a user started from the desktop menu sees it: the
// status line's tooltip and accessible description, in the words of the library's line on
// standard error. The status line itself keeps its fixed text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QTextDocument>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CapturedStandardError.h"
#include "PtyPair.h"
#include "ReachableCopies.h"
#include "RecordedNotices.h"
#include "RowName.h"
#include "ScratchDir.h"
#include "TerminalControls.h"
#include "WindowFixture.h"

namespace {

using device_link::BindFailure;
using device_link::D2xxLibrary;
using terminal_window::Terminal;
using test_support::PtyPair;
using test_support::ScopedPorts;
using test_support::ScratchDir;
using Lines = std::vector<std::string>;

const std::string kProjectLibrary = std::string(VELMORA_BIN_DIR) + "/FTD2XX.DLL";
const std::string kTestLibrary = std::string(VELMORA_TEST_D2XX_DIR) + "/FTD2XX.DLL";
constexpr uid_t kNobody = 65534;

// The description-changed notices the drawing areas sent.
std::vector<QObject*> g_described;
void recordNotice(QAccessibleEvent* event) {
    if (event->type() == QAccessible::DescriptionChanged) g_described.push_back(event->object());
}

using test_support::CapturedStandardError;

// Device 0 for the project's library, and what stands in the way of opening it.
struct Scene {
    PtyPair pty;
    ScratchDir dir;
    std::optional<ScopedPorts> ports;
    int held = -1;
    bool asNobody = false;  ///< opens run as nobody while this process is root
    std::string library = kProjectLibrary;
    std::optional<test_support::ReachableCopies> copies;  ///< what nobody loads

    // Opens as nobody, who loads the library on the first open: from a copy, as the build tree
    // may be where nobody cannot go.
    void openAsNobody() {
        asNobody = true;
        copies.emplace();
        library = copies->add(kProjectLibrary, "FTD2XX.DLL");
    }

    ~Scene() {
        if (held >= 0) close(held);
    }
    std::string missingPath() const { return (dir.path() / "ttyUSB7").string(); }
    /// A missing adapter whose path a rich text renderer would take for a picture and bold.
    std::string markupPath() const {
        return (dir.path() / ("<img src=" + (dir.path() / "m.png").string() + ">") / "<b>tty")
            .string();
    }
};

struct Obstacle {
    const char* name;
    std::function<void(Scene&)> put;
    std::function<void(Scene&)> remove;
    std::string (*path)(const Scene&);  ///< the path the reason names
};
using test_support::PrintTo;

std::string ptyPath(const Scene& scene) {
    return scene.pty.slavePath();
}

const Obstacle kObstacles[] = {
    {"MissingAdapter", [](Scene& s) { s.ports.emplace(s.missingPath()); },
     [](Scene& s) {
         s.ports.reset();
         s.ports.emplace(s.pty.slavePath());
     },
     [](const Scene& s) { return s.missingPath(); }},
    {"MarkupInThePath", [](Scene& s) { s.ports.emplace(s.markupPath()); },
     [](Scene& s) {
         s.ports.reset();
         s.ports.emplace(s.pty.slavePath());
     },
     [](const Scene& s) { return s.markupPath(); }},
    {"BusyPort",
     [](Scene& s) {
         s.ports.emplace(s.pty.slavePath());
         s.held = open(s.pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         ASSERT_GE(s.held, 0);
         ASSERT_EQ(flock(s.held, LOCK_EX | LOCK_NB), 0);
     },
     [](Scene& s) {
         close(s.held);
         s.held = -1;
     },
     ptyPath},
    {"PermissionDenied",
     [](Scene& s) {
         s.ports.emplace(s.pty.slavePath());
         ASSERT_EQ(chmod(s.pty.slavePath().c_str(), 0), 0);
         if (geteuid() == 0) s.openAsNobody();
     },
     [](Scene& s) { ASSERT_EQ(chmod(s.pty.slavePath().c_str(), 0620), 0); }, ptyPath},
};

// A tooltip's text as QToolTip shows it: as rich text whenever Qt::mightBeRichText says so.
QString shownTooltip(const QObject* control) {
    const QString tip = qobject_cast<const QWidget*>(control)->toolTip();
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

// Records the description-changed notices instead of handing them to Qt.
class Notices : public ::testing::Test {
protected:
    void SetUp() override {
        g_described.clear();
        m_previousSink = test_support::setNoticeSink(recordNotice);
    }
    void TearDown() override { test_support::setNoticeSink(m_previousSink); }

private:
    test_support::NoticeSink m_previousSink = nullptr;
};

class StatusReason : public Notices, public ::testing::WithParamInterface<Obstacle> {
protected:
    // Runs `open` as the user the scene asks for: root cannot be kept out by a file's mode.
    static void asUser(const Scene& scene, const std::function<void()>& open) {
        if (scene.asNobody) {
            ASSERT_EQ(seteuid(kNobody), 0);
        }
        open();
        if (scene.asNobody) {
            ASSERT_EQ(seteuid(0), 0);
        }
    }
};

TEST_P(StatusReason, ReachesTheTooltipAndDescriptionOnceAndGoesWhenAnOpenWorks) {
    Scene scene;
    GetParam().put(scene);
    D2xxLibrary d2xx(scene.library,
                     [](const BindFailure& failure) { ADD_FAILURE() << failure.message(); });
    Terminal window(test_support::kVelmora, d2xx);
    QObject* status1 = test_support::status1(window);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(status1);
    ASSERT_NE(accessible, nullptr);

    CapturedStandardError captured;
    asUser(scene, [&] { window.Terminal_Load(); });
    window.timer1().stop();
    for (int tick = 0; tick < 5; ++tick) asUser(scene, [&] { window.Timer1_Timer(); });

    const Lines reasons = captured.linesAfter("FTD2XX.DLL: ");
    ASSERT_EQ(reasons.size(), 1u);
    const QString reason = QString::fromStdString(reasons[0]);
    EXPECT_TRUE(reason.contains(QString::fromStdString(GetParam().path(scene)))) << reasons[0];
    EXPECT_EQ(test_support::statusText(window), "Open Failed");
    EXPECT_EQ(shownTooltip(status1), reason) << "as plain text";
    EXPECT_EQ(accessible->text(QAccessible::Description), reason);
    EXPECT_EQ(g_described, std::vector<QObject*>{status1})
        << "the reason is announced once, not at every open";

    GetParam().remove(scene);
    window.Timer1_Timer();

    EXPECT_EQ(test_support::statusText(window), "Open OK");
    EXPECT_EQ(test_support::status1(window)->toolTip(), QString());
    EXPECT_EQ(accessible->text(QAccessible::Description), QString());
    EXPECT_EQ(g_described, (std::vector<QObject*>{status1, status1}));
}

INSTANTIATE_TEST_SUITE_P(Obstacles, StatusReason, ::testing::ValuesIn(kObstacles),
                         test_support::RowName());

// A library that cannot say why (FTDI's, the test fakes) leaves the window as it always was.
struct Without {
    const char* name;
    bool fromFile;  ///< the test library file; otherwise the in-process fake's table
};

class WithoutTheExport : public Notices, public ::testing::WithParamInterface<Without> {};

TEST_P(WithoutTheExport, ShowsNoTooltipNoDescriptionAndAnnouncesNothing) {
    fake_d2xx::reset();
    fake_d2xx::state().failing.insert("FT_Open");
    // Read by the test library file when it is loaded, by the first open.
    setenv("VELMORA_TEST_D2XX_FAIL", "FT_Open", 1);
    std::optional<D2xxLibrary> d2xx;
    if (GetParam().fromFile)
        d2xx.emplace(kTestLibrary,
                     [](const BindFailure& failure) { ADD_FAILURE() << failure.message(); });
    else
        d2xx.emplace(fake_d2xx::table());
    Terminal window(test_support::kVelmora, *d2xx);
    QObject* status1 = test_support::status1(window);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(status1);
    ASSERT_NE(accessible, nullptr);
    window.Terminal_Load();
    window.timer1().stop();
    window.Timer1_Timer();
    unsetenv("VELMORA_TEST_D2XX_FAIL");

    EXPECT_EQ(test_support::statusText(window), "Open Failed");
    EXPECT_EQ(test_support::status1(window)->toolTip(), QString());
    EXPECT_EQ(accessible->text(QAccessible::Description), QString());
    EXPECT_EQ(g_described, std::vector<QObject*>{});
}

INSTANTIATE_TEST_SUITE_P(Libraries, WithoutTheExport,
                         ::testing::Values(Without{"InProcessFake", false},
                                           Without{"TestLibraryFile", true}),
                         test_support::RowName());

}  // namespace
