// One station per user: a second start asks the running one to come to the
// front and ends with status 0; a refused runtime directory stops the start.
#include "app/single_instance.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/pid_file.h"
#include "common/runtime_dir.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// A private XDG_RUNTIME_DIR for the stations a test starts.
class Runtime {
  public:
    // The station's own images folder goes under the test's folder too.
    // With length, XDG_RUNTIME_DIR is a folder of that many bytes inside it.
    explicit Runtime(std::size_t length = 0) : runtime_(dir_.path()) {
        while (static_cast<std::size_t>(runtime_.size()) < length) {
            const qsizetype room = static_cast<qsizetype>(length) - runtime_.size() - 1;
            runtime_ += u'/' + QString(std::clamp<qsizetype>(room, 1, 60), u'r');
        }
        fs::create_directories(runtime_.toStdString());
        environment_.insert("XDG_RUNTIME_DIR", runtime_);
        environment_.insert("XDG_DATA_HOME", dir_.filePath("data"));
    }
    ~Runtime() { StopCompanion(); }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    fs::path StationDir() const { return fs::path(runtime_.toStdString()) / "kx-station"; }
    QProcessEnvironment Environment() const { return environment_; }
    void ExpectCompanion() {
        companionExpected_ = fs::exists(fs::path(KX_STATION_PATH).parent_path() / "kx-tftpd");
    }

    // A station started as a process restarts the companion server, which
    // records itself in tftpd.pid; it is not left running.
    void StopCompanion() const {
        const fs::path pidPath = kx::TftpdPidFileIn(StationDir());
        if (companionExpected_)
            WaitForEvents([&] { return fs::exists(pidPath); }, std::chrono::seconds(6));
        const auto pid = kx::ReadPidFile(pidPath);
        if (!pid || *pid <= 1) return;
        std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
        std::string name;
        if (comm >> name && name == "kx-tftpd") ::kill(static_cast<pid_t>(*pid), SIGTERM);
    }

    // Runs the in-process claim with this runtime directory.
    TSingleInstance::TClaim ClaimHere(TSingleInstance& instance) const {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.toUtf8());
        const auto claim = instance.Claim();
        qputenv("XDG_RUNTIME_DIR", saved);
        return claim;
    }

  private:
    QTemporaryDir dir_;
    QString runtime_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    bool companionExpected_ = false;
};

// With a wrapper, the station is the last argument of the wrapper's command.
void StartStation(QProcess& process, const Runtime& runtime, const QString& workDir,
                  QStringList wrapper = {}) {
    QProcessEnvironment environment = runtime.Environment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    wrapper.append(QStringLiteral(KX_STATION_PATH));
    process.start(wrapper.takeFirst(), wrapper);
    ASSERT_TRUE(process.waitForStarted(10000));
}

bool Finished(QProcess& process, std::chrono::milliseconds timeout) {
    return WaitForEvents([&] { return process.state() == QProcess::NotRunning; }, timeout);
}

TEST(SingleInstance, SecondStartRaisesTheRunningStationAndEnds) {
    Runtime runtime;
    TSingleInstance first;
    ASSERT_EQ(runtime.ClaimHere(first), TSingleInstance::TClaim::kFirst);
    TestStation form([] {});
    form.show();
    form.showMinimized();
    int requests = 0;
    first.OnRaiseRequest = [&] {
        ++requests;
        form.RestoreAndRaise();
    };

    QProcess second;
    StartStation(second, runtime, QDir::tempPath());
    ASSERT_TRUE(Finished(second, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
    // It ended without starting the companion server.
    EXPECT_FALSE(fs::exists(kx::TftpdPidFileIn(runtime.StationDir())));
}

TEST(SingleInstance, TwoStationProcessesOnlyTheFirstRuns) {
    Runtime runtime;
    runtime.ExpectCompanion();
    QTemporaryDir work;
    QProcess first;
    StartStation(first, runtime, work.path());
    ASSERT_TRUE(WaitForEvents([&] {
        return fs::exists(kx::StationSocketFileIn(runtime.StationDir()));
    })) << first.readAllStandardError().toStdString();

    QProcess second;
    StartStation(second, runtime, work.path());
    ASSERT_TRUE(Finished(second, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(Finished(first, std::chrono::seconds(10)));
}

// A runtime directory whose socket path passes the 107 bytes a local
// socket's address holds: the station still runs, and a later start finds it.
TEST(SingleInstance, RuntimeDirectoryTooLongForASocketStillFindsTheRunningStation) {
    Runtime runtime(120);
    ASSERT_GT(kx::StationSocketFileIn(runtime.StationDir()).native().size(), 107u);
    runtime.ExpectCompanion();
    // A station ended by a signal leaves its socket; the ones this test adds
    // to the short folder go with it.
    const fs::path shortDir = "/tmp/kx-station-" + std::to_string(::getuid());
    const auto names = [&] {
        std::set<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(shortDir, ignored))
            found.insert(entry.path());
        return found;
    };
    const std::set<fs::path> before = names();
    const auto cleanUp = qScopeGuard([&] {
        for (const fs::path& added : names())
            if (!before.contains(added) && added.extension() == ".sock") fs::remove(added);
    });
    QTemporaryDir work;
    QProcess first;
    StartStation(first, runtime, work.path());
    // The running station starts its companion once it has its place.
    ASSERT_TRUE(WaitForEvents([&] { return fs::exists(kx::TftpdPidFileIn(runtime.StationDir())); },
                              std::chrono::seconds(30)))
        << first.readAllStandardError().toStdString();

    QProcess second;
    StartStation(second, runtime, work.path());
    ASSERT_TRUE(Finished(second, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(said.contains("did not answer")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    first.terminate();
    EXPECT_TRUE(Finished(first, std::chrono::seconds(10)));
}

// Where the short folder cannot be had either, the station says on standard
// error what to change. A private mount namespace puts a folder open to
// others in the short folder's place (which needs root).
TEST(SingleInstance, RuntimeDirectoryTooLongAndNoShortFolderSaysWhatToChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    Runtime runtime(120);
    const fs::path shortDir = "/tmp/kx-station-0";
    ASSERT_TRUE(kx::EnsurePrivateDir(shortDir));  // the mount point
    QTemporaryDir open;
    ASSERT_EQ(::chmod(open.path().toLocal8Bit().constData(), 0777), 0);
    QProcess station;
    StartStation(station, runtime, QDir::tempPath(),
                 {"unshare", "--mount", "sh", "-c", R"(mount --bind "$1" "$2" && exec "$3")", "sh",
                  open.path(), QString::fromStdString(shortDir.string())});
    const QByteArray expected =
        QByteArray("cannot start the station: the station's socket ") +
        kx::StationSocketFileIn(runtime.StationDir()).c_str() +
        " is longer than the 107 bytes a local socket allows, and /tmp/kx-station-0 is open to "
        "other users; set XDG_RUNTIME_DIR to a shorter folder";
    QByteArray said;
    EXPECT_TRUE(
        WaitForEvents([&] { return (said += station.readAllStandardError()).contains(expected); },
                      std::chrono::seconds(30)))
        << said.toStdString();
    station.kill();
    Finished(station, std::chrono::seconds(10));
}

TEST(SingleInstance, StaleSocketOfAnEndedStationDoesNotBlockTheStart) {
    Runtime runtime;
    {
        TSingleInstance ended;
        ASSERT_EQ(runtime.ClaimHere(ended), TSingleInstance::TClaim::kFirst);
    }
    std::ofstream(kx::StationSocketFileIn(runtime.StationDir())) << "left over";
    TSingleInstance next;
    EXPECT_EQ(runtime.ClaimHere(next), TSingleInstance::TClaim::kFirst);
}

TEST(SingleInstance, RuntimeDirectoryOpenToOthersIsRefused) {
    Runtime runtime;
    fs::create_directories(runtime.StationDir());
    ::chmod(runtime.StationDir().c_str(), 0777);
    TSingleInstance instance;
    EXPECT_EQ(runtime.ClaimHere(instance), TSingleInstance::TClaim::kFailed);
    EXPECT_TRUE(instance.error().contains("open to other users")) << instance.error().toStdString();

    // The program says so on standard error too, not only in its box.
    QProcess station;
    StartStation(station, runtime, QDir::tempPath());
    const QByteArray expected = QByteArray("cannot start the station: ") +
                                runtime.StationDir().c_str() + " is open to other users";
    QByteArray said;
    EXPECT_TRUE(
        WaitForEvents([&] { return (said += station.readAllStandardError()).contains(expected); },
                      std::chrono::seconds(30)))
        << said.toStdString();
    station.kill();
    Finished(station, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kx::test
