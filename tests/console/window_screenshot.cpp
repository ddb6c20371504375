// Takes the README's picture of the station: shows the real window on the X
// display, runs one unit through it with this program playing the router on
// a pseudo-terminal, and once PASS shows grabs the whole screen from the X
// server into the PNG file named on the command line. Run it under Xvfb:
// scripts/screenshot.sh does.
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <iostream>

#include "app/images_folder.h"
#include "console/entry_field.h"
#include "tests/console/console_test_support.h"

namespace {

const std::pair<const char*, const char*> kDialogue[] = {
    {"\r\nPlease choose the operation: \r\n", "9"},
    {"\r\nYou choosed 9\r\nAre you sure?(Y/N)", "y"},
    {"\r\nInput device IP:(10.10.10.123) ", "\r"},
    {"\r\nInput server IP:(10.10.10.3) ", "\r"},
    {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
    {"\r\nDone!\r\nPlease choose the operation: \r\n", "4"},
    {"\r\nYou choosed 4\r\nMT7628 # ", "61803398\r"},
    {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
    {"\r\nErasing...\r\nMT7628 # ", "reset\r"},
    {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", "2"},
    {"\r\nYou choosed 2\r\nAre you sure?(Y/N)", "y"},
    {"\r\nInput device IP:(10.10.10.123) ", "\r"},
    {"\r\nInput server IP:(10.10.10.3) ", "\r"},
    {"\r\nInput Linux Kernel filename:(root_uImage) ", "firmware.img\r"},
};

int Fail(const char* what) {
    std::cerr << "kx_window_screenshot: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: kx_window_screenshot OUTPUT.png");
    std::string runtime = (std::filesystem::temp_directory_path() / "kx-shot-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) return Fail("cannot make a runtime directory");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != "xcb") return Fail("needs an X display");

    using kx::test::WaitFor;
    using namespace std::chrono_literals;
    // An images folder with the demo's two images, noted in the
    // configuration box as the station does at start.
    const std::filesystem::path images = std::filesystem::path(runtime) / "images";
    std::filesystem::create_directory(images);
    for (const auto& [name, size] :
         {std::pair{"zxrouter.img", 192 * 1024}, std::pair{"firmware.img", 4 * 1024 * 1024}}) {
        QFile file(QString::fromStdString((images / name).string()));
        if (!file.open(QIODevice::WriteOnly)) return Fail("cannot write an image");
        for (int at = 0; at < size; ++at) file.putChar(static_cast<char>((at * 7919) >> 5));
    }
    kx::test::TestStation form([] {});
    for (const QString& line : kx::DescribeImages(QString::fromStdString(images.string()))) {
        form.NoteConfiguration(line);
    }
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return Fail("the window was not shown");
    // Xvfb runs no window manager; ask for the focus all the same.
    form.activateWindow();
    QTest::qWaitForWindowActive(&form, 1000);

    kx::test::PseudoTerminal router;
    const QString port = QString::fromStdString(router.SlavePath());
    form.ComboBox_COM->addItem(port);
    form.ComboBox_COM->setCurrentIndex(form.ComboBox_COM->findText(port));
    QTest::mouseClick(form.BTN_OPENCOM, Qt::LeftButton);
    QTest::keyClicks(form.Edit_WAN, "00a0c91e6b2f", Qt::NoModifier, 20);
    QTest::keyClicks(form.Edit_sn, "KX818V2SN0000012345", Qt::NoModifier, 20);
    if (!kx::test::WaitForEvents([&] { return form.session().state().StartPending; }))
        return Fail("unit not accepted");
    for (const auto& [console, reply] : kDialogue) {
        router.Write(console);
        if (router.ReadUntil(reply, 20s).empty()) return Fail("no reply from the station");
    }
    router.Write(
        "\r\n3: System Boot system code via Flash.\r\n## Booting image at bc050000 ...\r\n");
    if (!kx::test::WaitForEvents([&] { return form.Label_info->text() == "PASS"; }))
        return Fail("no PASS");
    QTest::qWait(500);  // let the window repaint fully

    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QRect frame = form.frameGeometry().intersected(screen.rect());
    if (!screen.copy(frame).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        return Fail("cannot write the picture");
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return 0;
}
