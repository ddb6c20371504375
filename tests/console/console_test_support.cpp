#include "console_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

namespace kx::test {

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    ::close(master_);
    ::close(slave_);
}

void PseudoTerminal::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw std::runtime_error("write to pty master failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string PseudoTerminal::ReadAvailable() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string PseudoTerminal::ReadUntil(const std::string& ending,
                                      std::chrono::milliseconds timeout) {
    std::string bytes;
    WaitFor(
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
    WaitFor(
        [&] {
            bytes += ReadAvailable();
            return false;
        },
        span);
    return bytes;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QTest::qWait(5);
    }
    return true;
}

void WindowTest::SetUp() {
    form = std::make_unique<TForm_zelkor>([this] {
        ++restarts;
        rowsAtRestart = form->Script.PromptList.size();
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
