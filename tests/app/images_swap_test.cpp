// A bench gets a new release by moving its images folder aside and putting a
// new one in its place (mv images images.old; mkdir images; cp new/* images/)
// while the station runs. The window is put together as kx-station's main()
// does it: shown, it restarts the companion kx-tftpd (found on PATH, serving
// the folder on UDP port 69 of this test's own network namespace), and the
// watch on the images folder writes the memo's image lines. A real TFTP
// client, curl, must get the new firmware.img from the next request on, and
// the configuration memo must show the new size and CRC-32.
#include <signal.h>
#include <zlib.h>

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <filesystem>

#include "app/companion_watch.h"
#include "app/images_folder.h"
#include "app/restart_tftp_server.h"
#include "common/pid_file.h"
#include "console/Unit1.h"
#include "tests/console/console_test_support.h"
#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The memo's two lines on firmware.img holding bytes.
QStringList FirmwareLines(const Bytes& bytes) {
    const uLong crc =
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    return {QStringLiteral("firmware.img %1 B").arg(bytes.size()),
            QStringLiteral("  CRC-32 %1").arg(crc, 8, 16, QLatin1Char('0'))};
}

void MakeRelease(const fs::path& folder, const Bytes& firmware) {
    fs::create_directory(folder);
    WriteFile(folder / "zxrouter.img", Pattern(4096, 7));
    WriteFile(folder / "firmware.img", firmware);
}

class ImagesSwapTest : public ::testing::Test {
  protected:
    // The companion outlives the window, as it outlives the station.
    void TearDown() override {
        images_.reset();
        form_.reset();
        const auto pid = ReadPidFile(pid_file_);
        if (!pid || !ProcessAlive(static_cast<pid_t>(*pid))) return;
        if (ReadText("/proc/" + std::to_string(*pid) + "/comm") != "kx-tftpd\n") return;
        ::kill(static_cast<pid_t>(*pid), SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(static_cast<pid_t>(*pid)); }));
    }

    // As main() builds it for images_folder.
    void StartStation(const QString& images_folder) {
        const fs::path served = QFileInfo(images_folder).filesystemFilePath();
        form_ = std::make_unique<TestStation>([this, served, images_folder] {
            WatchCompanion(*form_, RestartTftpServer(served),
                           QDir::toNativeSeparators(images_folder), log_file_);
        });
        images_ = std::make_unique<TImagesFolderWatch>(
            images_folder, [this](const QStringList& lines) { form_->ShowImageLines(lines); });
        form_->show();
    }

    // firmware.img as curl fetches it from UDP port 69.
    Bytes FetchFirmware() {
        const fs::path fetched = temp_.path() / "fetched.img";
        fs::remove(fetched);
        const fs::path output = temp_.path() / "curl.out";
        const int status = RunCommand({"curl", "-sS", "--max-time", "30", "-o", fetched.string(),
                                       "tftp://127.0.0.1/firmware.img"},
                                      output);
        EXPECT_EQ(status, 0) << ReadText(output);
        return fs::exists(fetched) ? ReadFile(fetched) : Bytes{};
    }

    bool MemoHas(const QStringList& lines) const {
        const QStringList memo = form_->Memo_set->toPlainText().split(u'\n');
        for (const QString& line : lines) {
            if (!memo.contains(line)) return false;
        }
        return true;
    }

    TempDir temp_{"kx-images-swap"};
    fs::path pid_file_ = TftpdPidFile().value();
    fs::path log_file_ = TftpdLogFile().value();
    std::unique_ptr<TestStation> form_;
    std::unique_ptr<TImagesFolderWatch> images_;
};

TEST_F(ImagesSwapTest, FolderReplacedUnderTheRunningStationServesAndShowsTheNewRelease) {
    const fs::path images = temp_.path() / "images";
    const Bytes old_firmware = Pattern(64 * 1024 + 1000, 1);
    const Bytes new_firmware = Pattern(96 * 1024 + 77, 2);
    MakeRelease(images, old_firmware);
    MakeRelease(temp_.path() / "new", new_firmware);

    const auto release = [&](const Bytes& bytes) -> std::string {
        if (bytes == old_firmware) return "the old release";
        if (bytes == new_firmware) return "the new release";
        return std::to_string(bytes.size()) + " other bytes";
    };

    const QString folder = QString::fromStdString(images.string());
    StartStation(folder);
    ASSERT_TRUE(WaitForEvents(
        [&] { return ReadText(log_file_).find("started:") != std::string::npos; }, 30s))
        << ReadText(log_file_);
    EXPECT_NE(
        ReadText(log_file_).find("serving " + fs::canonical(images).string() + " on 0.0.0.0:69"),
        std::string::npos)
        << ReadText(log_file_);
    EXPECT_EQ(release(FetchFirmware()), "the old release");
    EXPECT_TRUE(MemoHas(FirmwareLines(old_firmware)))
        << form_->Memo_set->toPlainText().toStdString();

    fs::rename(images, temp_.path() / "images.old");
    fs::create_directory(images);
    for (const char* name : {"zxrouter.img", "firmware.img"}) {
        fs::copy_file(temp_.path() / "new" / name, images / name);
    }

    EXPECT_EQ(release(FetchFirmware()), "the new release");
    EXPECT_TRUE(WaitForEvents([&] { return MemoHas(FirmwareLines(new_firmware)); }, 10s))
        << form_->Memo_set->toPlainText().toStdString();
    EXPECT_FALSE(MemoHas(FirmwareLines(old_firmware).mid(1)))
        << form_->Memo_set->toPlainText().toStdString();
    EXPECT_FALSE(form_->Memo_set->toPlainText().contains(QStringLiteral("警告")))
        << form_->Memo_set->toPlainText().toStdString();
}

}  // namespace
}  // namespace kx::test
