// kx_chatty_unit_bench: the station's memory while a unit prints without end.
//
// A unit left on the bench in a boot loop prints about 11 KB a second, in
// chunks of about 1.1 KB. The bench shows the real window TForm_zelkor on
// the offscreen platform and hands it that output, chunk by chunk, through
// Comm1ReceiveData (the call the serial link makes for each chunk), as fast
// as the window takes it, with the window's events processed between chunks
// as the link's notices would let them run. Every ten minutes' worth it
// prints the process's resident memory and the log's size.
//
//   QT_QPA_PLATFORM=offscreen kx_chatty_unit_bench [hours]   (default 1)
#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "console/Unit1.h"
#include "station/unit_session.h"

namespace {

constexpr std::size_t kChunkBytes = 1100;
constexpr int kChunksPerSecond = 10;  // 11 KB/s
constexpr int kSecondsPerReport = 600;

// VmRSS or VmHWM of this process in MiB, from /proc/self/status.
double StatusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == key + ":") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// A boot loop's text: numbered lines ending in CR LF, cut into chunks that
// end anywhere, as a serial link cuts them.
class BootLoop {
  public:
    std::string NextChunk() {
        while (pending_.size() < kChunkBytes) {
            pending_ += "[" + std::to_string(line_++) +
                        "] U-Boot 1.1.3 (Dec 13 2026) boot loop: Booting image at bc050000 ...\r\n";
        }
        std::string chunk = pending_.substr(0, kChunkBytes);
        pending_.erase(0, kChunkBytes);
        return chunk;
    }

  private:
    std::uint64_t line_ = 0;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double hours = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 1.0;
    const auto seconds = static_cast<std::int64_t>(hours * 3600);

    kx::UnitSession session;
    kx::TForm_zelkor form(session, nullptr);
    form.show();
    QApplication::processEvents();
    std::printf("chatty_rss_start_mib %.1f\n", StatusMiB("VmRSS"));

    BootLoop unit;
    std::uint64_t fed = 0;
    for (std::int64_t second = 1; second <= seconds; ++second) {
        for (int i = 0; i < kChunksPerSecond; ++i) {
            const std::string chunk = unit.NextChunk();
            form.Comm1ReceiveData(&form.Comm1, chunk.data(),
                                  static_cast<std::uint16_t>(chunk.size()));
            fed += chunk.size();
        }
        QApplication::processEvents();
        if (second % kSecondsPerReport == 0 || second == seconds) {
            std::printf("chatty_minutes %lld fed_mib %.1f rss_mib %.1f log_chars %d\n",
                        static_cast<long long>(second / 60), static_cast<double>(fed) / (1 << 20),
                        StatusMiB("VmRSS"), form.Memo_FEEDBACK->document()->characterCount());
            std::fflush(stdout);
        }
    }
    std::printf("chatty_rss_end_mib %.1f\nchatty_rss_peak_mib %.1f\n", StatusMiB("VmRSS"),
                StatusMiB("VmHWM"));
    return 0;
}
