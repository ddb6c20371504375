// One unit from the scan to PASS, under wine: the real window on the
// offscreen platform with the real Windows serial link, and a unit played by
// the Linux kx-unit-sim on a pseudo-terminal that the prefix sees as
// KX_TEST_COM, fetching its images from kx-tftpd.exe. whole_unit_bench.py
// sets up the unit and the server and runs this program. Qt's test library is
// not part of the Windows Qt, so keys go to the focused control as QKeyEvents.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "console/Unit1.h"
#include "console/entry_field.h"
#include "console/status_bar.h"
#include "station/unit_session.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// Runs the window's events while it waits.
bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Guard) {
    return kx::test::WaitFor(Condition, Guard, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    });
}

void Pause(std::chrono::milliseconds Span) {
    (void)WaitFor([] { return false; }, Span);
}

// As a keyboard or a barcode scanner types: each key to the focused control.
void TypeIntoFocus(const QString& Text, std::chrono::milliseconds Gap) {
    for (const QChar character : Text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no control has the focus";
        const int key = character.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        Pause(Gap);
    }
}

TEST(WholeUnitWin32Test, ScannedUnitIsUpgradedAndPasses) {
    const char* port = std::getenv("KX_TEST_COM");  // NOLINT(concurrency-mt-unsafe)
    if (port == nullptr) GTEST_SKIP() << "KX_TEST_COM names no port";
    // The bench has started the companion already.
    int restarts = 0;
    kx::UnitSession session;
    kx::TForm_zelkor form(session, [&restarts] { ++restarts; });
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(WaitFor([&] { return restarts == 1; }, 10s));

    const QString name = QString::fromLatin1(port);
    ASSERT_GE(form.ComboBox_COM->findText(name), 0) << "the port list lacks " << port;
    form.ComboBox_COM->setCurrentIndex(form.ComboBox_COM->findText(name));
    form.BTN_OPENCOM->click();
    ASSERT_EQ(form.BTN_OPENCOM->text(), QString::fromUtf8("关闭串口"));

    TypeIntoFocus(QStringLiteral("00a0c91e6b2f"), 0ms);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit_sn));
    TypeIntoFocus(QStringLiteral("KX818V2SN0000012345"), 20ms);
    ASSERT_TRUE(WaitFor([&] { return form.session().state().StartPending; }, 10s));

    // Two 8 s waits of the script, two image fetches and the unit's flashing.
    ASSERT_TRUE(WaitFor([&] { return form.Label_info->text() == "PASS"; }, 180s))
        << "status word: " << form.Label_info->text().toStdString();
    EXPECT_EQ(form.StatusBar1->Panel(1).Text, "pass: 1");
    EXPECT_EQ(form.StatusBar1->Panel(2).Text, "fail: 0");
    form.BTN_OPENCOM->click();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt under wine does not see QT_QPA_PLATFORM from the Linux side.
    std::vector<char*> arguments(argv, argv + argc);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    arguments.push_back(platform);
    arguments.push_back(offscreen);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    return RUN_ALL_TESTS();
}
