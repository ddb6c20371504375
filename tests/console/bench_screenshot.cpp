// Takes docs/bench-window.png, the picture of the bench window with four
// fixtures: one unit passed, one failed, one running, and the fourth
// fixture's label just scanned. The window is drawn on the offscreen platform
// and grabbed from itself, so no X server is needed:
//   QT_QPA_PLATFORM=offscreen kx_bench_screenshot docs/bench-window.png
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <filesystem>
#include <iostream>
#include <memory>

#include "console/bench_window.h"
#include "tests/console/unit_player.h"

namespace {

int Fail(const char* what) {
    std::cerr << "kx_bench_screenshot: " << what << "\n";
    return 1;
}

void Scan(kx::TBenchWindow& bench, const std::string& text) {
    QTest::keyClicks(bench.Edit_SCAN, QString::fromStdString(text));
    QTest::keyClick(bench.Edit_SCAN, Qt::Key_Return);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: kx_bench_screenshot OUTPUT.png");
    std::string runtime = (std::filesystem::temp_directory_path() / "kx-shot-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) return Fail("cannot make a runtime directory");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    QApplication application(argc, argv);
    using namespace std::chrono_literals;

    const char* const names[] = {"left", "middle-left", "middle-right", "right"};
    std::vector<std::unique_ptr<kx::test::PseudoTerminal>> ptys;
    std::vector<kx::Fixture> fixtures;
    for (int i = 0; i < 4; ++i) {
        ptys.push_back(std::make_unique<kx::test::PseudoTerminal>());
        fixtures.push_back({names[i], ptys.back()->SlavePath(), "eth1.10" + std::to_string(i)});
    }
    kx::TBenchWindow bench(
        fixtures, [] {}, 20);
    bench.resize(1400, 660);
    bench.NoteConfiguration(QStringLiteral("图像文件夹: /srv/kx-station/images"));
    bench.NoteConfiguration(QStringLiteral("Records: /srv/kx-station/records"));
    bench.show();
    if (!QTest::qWaitForWindowExposed(&bench)) return Fail("the window was not shown");

    std::vector<kx::test::UnitPlayer> players;
    for (int i = 0; i < 3; ++i) {
        const std::string wan = "00:A0:C9:1E:6B:3" + std::to_string(i);
        const std::string sn = "KX818V2SN000001234" + std::to_string(i);
        Scan(bench, names[i]);
        Scan(bench, wan);
        Scan(bench, sn);
        players.emplace_back(*ptys[i], wan, sn);
    }
    players[2].StopAfter(7);
    bench.Session(1).AppendErrors("TFTP: firmware.img not served\n");
    const bool done = kx::test::WaitForEvents(
        [&] {
            bool all = true;
            for (kx::test::UnitPlayer& player : players) all = player.Poll() && all;
            return all;
        },
        60s);
    if (!done) return Fail("the units did not run");
    QTest::qWait(300);
    Scan(bench, names[3]);
    QTest::qWait(100);
    if (!bench.grab().save(QString::fromLocal8Bit(argv[1])))
        return Fail("cannot write the picture");
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return 0;
}
