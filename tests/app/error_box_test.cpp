// An exception that escapes a handler: the error box, its text and caption,
// and a window that goes on working afterwards.
#include "console/error_box.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "console/entry_field.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } rows[] = {
        {"Error opening serial port", "Error opening serial port."},
        {"Count 5", "Count 5."},
        {"Already a sentence.", "Already a sentence."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"path a/", "path a/."},
        {"", ""},
        {"端口错误", "端口错误."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(row.message)), QString::fromUtf8(row.shown));
    }
}

// Throws from its event handler, past every handler guard.
class ThrowingObject : public QObject {
  public:
    bool event(QEvent* /*event*/) override { throw std::runtime_error("Unexpected event"); }
};

TEST(ErrorBox, ApplicationCatchesAnExceptionThatReachesTheEventLoop) {
    std::vector<std::pair<QString, QString>> shown;
    SetErrorReporter([&shown](const QString& caption, const QString& text) {
        shown.emplace_back(caption, text);
    });
    ThrowingObject object;
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&object);
    SetErrorReporter(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "KX-A200 upgrade v1.0");
    EXPECT_EQ(shown[0].second, "Unexpected event.");
}

class ErrorBoxTest : public WindowTest {};

TEST_F(ErrorBoxTest, ApplicationTitleDiffersFromTheWindowCaption) {
    EXPECT_EQ(ApplicationTitle(), "KX-A200 upgrade v1.0");
    EXPECT_EQ(form->windowTitle(), "KX-R818 V2 upgrade vorlane v1.0");
    // Qt appends a display name to every window's title bar; none is set.
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains("KX-A200"));
}

TEST_F(ErrorBoxTest, PortThatCannotBeOpenedIsReportedAndChangesNothing) {
    form->ComboBox_COM->addItem("/dev/kx-no-such-port");
    form->ComboBox_COM->setCurrentIndex(form->ComboBox_COM->count() - 1);
    form->Memo_FEEDBACK->setPlainText("log before");
    form->Edit_WAN->setText("00A0");

    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
        WaitForEvents([] { return QApplication::activeModalWidget() != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);

    EXPECT_EQ(text, "Error opening serial port.");
    EXPECT_EQ(caption, "KX-A200 upgrade v1.0");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("打开串口"));
    EXPECT_TRUE(form->ComboBox_COM->isEnabled());
    EXPECT_TRUE(form->ComboBox_BIT->isEnabled());
    // Both lamps as they were created: the unlit one in front.
    EXPECT_TRUE(form->ImageOff->isVisible());
    EXPECT_TRUE(form->ImageOn->isVisible());
    EXPECT_EQ(form->Memo_FEEDBACK->toPlainText(), "log before");
    EXPECT_EQ(form->Edit_WAN->text(), "00A0");
    EXPECT_EQ(form->session().state().StepIndex, -1);
    EXPECT_FALSE(form->Comm1.Connected());
    EXPECT_EQ(form->Comm1.CommName(), "/dev/kx-no-such-port");

    // The window goes on: the next opening of a real port works.
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    EXPECT_TRUE(form->Comm1.Connected());
}

TEST_F(ErrorBoxTest, EmptyPortListTriesAnEmptyNameAndReportsIt) {
    std::vector<std::pair<QString, QString>> shown;
    SetErrorReporter([&shown](const QString& caption, const QString& text) {
        shown.emplace_back(caption, text);
    });
    form->ComboBox_COM->clear();
    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    SetErrorReporter(nullptr);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "KX-A200 upgrade v1.0");
    EXPECT_EQ(shown[0].second, "Error opening serial port.");
    EXPECT_EQ(form->Comm1.CommName(), "");
    EXPECT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("打开串口"));
}

}  // namespace
}  // namespace kx::test
