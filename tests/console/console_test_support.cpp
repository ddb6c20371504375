#include "tests/console/console_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

namespace kx::test {

void PseudoTerminal::Write(const std::string& bytes) {
    ends_.Write(bytes);
}

std::string PseudoTerminal::ReadAvailable() {
    return ends_.ReadAvailable();
}

std::string PseudoTerminal::ReadUntil(const std::string& ending,
                                      std::chrono::milliseconds timeout) {
    std::string bytes;
    WaitForEvents(
        [&] {
            bytes += ReadAvailable();
            return bytes.size() >= ending.size() &&
                   bytes.compare(bytes.size() - ending.size(), ending.size(), ending) == 0;
        },
        timeout);
    return bytes;
}

std::string PseudoTerminal::ReadFor(std::chrono::milliseconds span) {
    std::string bytes;
    WaitForEvents(
        [&] {
            bytes += ReadAvailable();
            return false;
        },
        span);
    return bytes;
}

bool WaitForEvents(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return WaitFor(condition, timeout, [] { QTest::qWait(5); });
}

void WindowTest::SetUp() {
    form = std::make_unique<TestStation>([this] {
        ++restarts;
        rowsAtRestart = form->session().script().PromptList.size();
    });
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void WindowTest::TearDown() {
    // Without the close question: the window's destructor closes the port.
    form.reset();
}

void WindowTest::OpenPort(const std::string& port) {
    const QString name = QString::fromStdString(port);
    if (form->ComboBox_COM->findText(name) < 0) form->ComboBox_COM->addItem(name);
    form->ComboBox_COM->setCurrentIndex(form->ComboBox_COM->findText(name));
    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    ASSERT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("关闭串口"));
}

void WindowTest::TypeIntoFocus(const QString& text, int delayMs) {
    for (const QChar character : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no control has the focus";
        QTest::keyClicks(target, QString(character), Qt::NoModifier, delayMs);
    }
}

}  // namespace kx::test
