// kx-soak: many simulated units back to back through the real station.
//
// The real window TForm_zelkor runs on the offscreen platform with its real
// Comm1 on the pseudo-terminal of kx-unit-sim, and the simulated unit fetches
// its images from a real kx-tftpd on a free loopback port. For each unit the
// soak types a WAN MAC address and a serial number into the fields, as a
// scanner would, waits for the acceptance, power-cycles the simulated unit
// (SIGUSR1) and waits for the verdict. At the end it compares the bytes that
// reached Comm1ReceiveData with the bytes the simulator wrote (its record's
// written_bytes), checks every power-on in the record for the unit's own
// programming command and a booted firmware, and reports the station's peak
// memory and its descriptors and threads at the start and at the end.
//
// The reply delay of the window is an argument here only: with the real
// 8000 ms every unit takes over 16 s.
#include <signal.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "app/station_records.h"
#include "common/runtime_dir.h"
#include "console/Unit1.h"
#include "console/entry_field.h"
#include "station/identity_rules.h"
#include "station/unit_session.h"

namespace {

using kx::TObject;
using Clock = std::chrono::steady_clock;

struct Options {
    int units = 500;
    int replyDelayMs = 50;
    int noiseLines = 20;
    QString timeScale = QStringLiteral("0.001");
    int unitTimeoutS = 120;
    QString recordsDir;   // empty: the station records nothing
    QString consoleCopy;  // empty: the simulator keeps no copy of its output
};

const char* const kUsage =
    "Usage: kx-soak [--units N] [--reply-delay MS] [--noise LINES] [--time-scale X]\n"
    "               [--unit-timeout S] [--records-dir DIR] [--console-copy FILE]\n"
    "Runs N simulated units (default 500) back to back through the station's window\n"
    "on the offscreen platform, with the window's reply delay MS (default 50; the\n"
    "station's own is 8000), LINES lines of console noise before every prompt\n"
    "(default 20) and the simulator's time scale X (default 0.001). Exits 0 when\n"
    "every unit passed and every byte written by the simulator reached the station.\n"
    "--records-dir: the station records every unit in DIR; --console-copy: the\n"
    "simulator copies everything it prints to FILE.\n";

bool ParseOptions(const QStringList& args, Options& options) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (i + 1 >= args.size()) return false;
        const QString& value = args[++i];
        bool ok = false;
        if (name == "--units") {
            options.units = value.toInt(&ok);
            ok = ok && options.units > 0;
        } else if (name == "--reply-delay") {
            options.replyDelayMs = value.toInt(&ok);
            ok = ok && options.replyDelayMs >= 0;
        } else if (name == "--noise") {
            options.noiseLines = value.toInt(&ok);
            ok = ok && options.noiseLines >= 0;
        } else if (name == "--time-scale") {
            options.timeScale = value;
            ok = value.toDouble(&ok) > 0 && ok;
        } else if (name == "--records-dir" || name == "--console-copy") {
            (name == "--records-dir" ? options.recordsDir : options.consoleCopy) = value;
            ok = !value.isEmpty();
        } else if (name == "--unit-timeout") {
            options.unitTimeoutS = value.toInt(&ok);
            ok = ok && options.unitTimeoutS > 0;
        }
        if (!ok) return false;
    }
    return true;
}

// Runs Qt events until condition() holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        QTest::qWait(2);
    }
    return true;
}

// The station's own figures, from /proc/self.
struct Resources {
    long long peakKiB = 0;  // VmHWM
    long long rssKiB = 0;   // VmRSS
    qsizetype descriptors = 0;
    qsizetype threads = 0;
    QStringList threadNames;
    QStringList descriptorTargets;
};

long long StatusField(const QByteArray& status, const char* field) {
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(field)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status)).captured(1).toLongLong();
}

Resources Measure() {
    QFile statusFile(QStringLiteral("/proc/self/status"));
    statusFile.open(QIODevice::ReadOnly);
    const QByteArray status = statusFile.readAll();
    const auto hidden = QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(hidden);
    QStringList names;
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    const QFileInfoList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(hidden);
    QStringList targets;
    for (const QFileInfo& descriptor : descriptors) targets << descriptor.symLinkTarget();
    targets.sort();
    return {StatusField(status, "VmHWM"),
            StatusField(status, "VmRSS"),
            descriptors.size(),
            tasks.size(),
            names,
            targets};
}

void PrintResources(const char* when, const Resources& r) {
    std::printf("%-30s VmHWM %lld KiB, VmRSS %lld KiB, descriptors %lld, threads %lld (%s)\n", when,
                r.peakKiB, r.rssKiB, static_cast<long long>(r.descriptors),
                static_cast<long long>(r.threads), qPrintable(r.threadNames.join(", ")));
}

bool WriteImage(const QString& path, qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(random());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == size;
}

// The unit's identity: twelve bare hexadecimal digits, regrouped by the
// window, and a 19-character serial number.
QString WanFor(int unit) {
    return QStringLiteral("0c1a5e%1").arg(unit, 6, 16, QLatin1Char('0'));
}
QString SerialFor(int unit) {
    return QStringLiteral("KX818V2S%1").arg(unit, 11, 10, QLatin1Char('0'));
}

int Fail(const char* why) {
    std::fprintf(stderr, "kx-soak: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid()) return Fail("cannot make a work folder");
    const QString runtime = work.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    QApplication application(argc, argv);
    Options options;
    if (!ParseOptions(QApplication::arguments(), options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // The images and the companion server on a free loopback port.
    const QString images = work.filePath(QStringLiteral("images"));
    QDir().mkpath(images);
    if (!WriteImage(images + "/zxrouter.img", qsizetype{160} * 1024, 1) ||
        !WriteImage(images + "/firmware.img", qsizetype{1024} * 1024, 2)) {
        return Fail("cannot write the images");
    }
    const QString tftpdLog =
        QString::fromStdString(kx::TftpdLogFileIn(work.path().toStdString()).string());
    QProcess tftpd;
    tftpd.start(QStringLiteral(KX_TFTPD_PATH),
                {"--port", "0", "--address", "127.0.0.1", "--folder", images, "--pid-file", "",
                 "--log-file", tftpdLog, "--ready-fd", "1"});
    // Once serving, the server writes its port on standard output (--ready-fd 1).
    QString tftpPort;
    WaitFor(
        [&] {
            tftpd.waitForReadyRead(10);
            if (tftpd.canReadLine()) tftpPort = QString::fromUtf8(tftpd.readLine()).trimmed();
            return !tftpPort.isEmpty() || tftpd.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(10));
    if (tftpPort.isEmpty()) return Fail("kx-tftpd did not start");

    // The simulated unit, powered on by the first SIGUSR1.
    const QString record = work.filePath(QStringLiteral("sim.json"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList simArguments = {"--name",       "soak",
                                "--tftp-port",  tftpPort,
                                "--time-scale", options.timeScale,
                                "--power-on",   "signal",
                                "--noise",      QString::number(options.noiseLines),
                                "--cycles",     QString::number(options.units),
                                "--record",     record};
    if (!options.consoleCopy.isEmpty()) simArguments << "--console-copy" << options.consoleCopy;
    sim.start(QStringLiteral(KX_UNIT_SIM_PATH), simArguments);
    const QString link = runtime + "/kx-station/ports/soak";
    if (!WaitFor([&] { return QFile::exists(link); }, std::chrono::seconds(10))) {
        return Fail("kx-unit-sim did not announce its port");
    }

    kx::UnitSession session(options.replyDelayMs);
    kx::TForm_zelkor form(session, nullptr);
    kx::TStationRecords records(session, form);
    std::uint64_t received = 0;
    auto receiveData = form.Comm1.OnReceiveData;
    form.Comm1.OnReceiveData = [&](TObject* sender, const void* buffer, std::uint16_t length) {
        received += length;
        receiveData(sender, buffer, length);
    };
    if (!options.recordsDir.isEmpty()) records.Start(options.recordsDir.toStdString());
    form.show();
    QApplication::setActiveWindow(&form);
    if (form.ComboBox_COM->findText(link) < 0) form.ComboBox_COM->addItem(link);
    form.ComboBox_COM->setCurrentIndex(form.ComboBox_COM->findText(link));
    QTest::mouseClick(form.BTN_OPENCOM, Qt::LeftButton);
    if (!form.Comm1.Connected()) return Fail("the port did not open");
    const Resources atStart = Measure();

    QElapsedTimer clock;
    clock.start();
    std::int64_t slowestMs = 0;
    int passed = 0;
    for (int unit = 1; unit <= options.units; ++unit) {
        const auto unitStart = clock.elapsed();
        const auto verdicts = session.state().PassCount + session.state().FailCount;
        QTest::keyClicks(form.Edit_WAN, WanFor(unit));
        QTest::keyClicks(form.Edit_sn, SerialFor(unit));
        // Accepted: the serial-number field locks. (StartPending may already
        // be gone again: the last lines of the previous unit's boot, arriving
        // just after the acceptance, start the run.)
        if (!WaitFor([&] { return !form.Edit_sn->isEnabled(); }, std::chrono::seconds(5))) {
            std::fprintf(stderr,
                         "kx-soak: unit %d was not accepted: WAN \"%s\"%s, serial number "
                         "\"%s\"%s, error list \"%s\", row %d\n",
                         unit, session.wan_text().c_str(),
                         form.Edit_WAN->isEnabled() ? "" : " (disabled)", session.sn_text().c_str(),
                         form.Edit_sn->isEnabled() ? "" : " (disabled)", session.errors().c_str(),
                         session.state().StepIndex);
            break;
        }
        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        const bool done = WaitFor(
            [&] { return session.state().PassCount + session.state().FailCount > verdicts; },
            std::chrono::seconds(options.unitTimeoutS));
        if (!done) {
            std::fprintf(stderr, "kx-soak: unit %d got no verdict (row %d)\n", unit,
                         session.state().StepIndex);
            break;
        }
        if (form.Label_info->text() == QLatin1String("PASS")) ++passed;
        slowestMs = std::max<std::int64_t>(slowestMs, clock.elapsed() - unitStart);
        if (unit % 50 == 0) std::fprintf(stderr, "kx-soak: %d units\n", unit);
    }
    const auto runMs = clock.elapsed();
    const Resources atEnd = Measure();

    // The simulator ends after the last boot; what it wrote until then must
    // all arrive (a chunk ends 100 ms after the last byte).
    if (passed < options.units) sim.terminate();
    WaitFor([&] { return sim.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
    std::uint64_t settled = received + 1;
    while (settled != received) {
        settled = received;
        QTest::qWait(500);
    }
    QTest::mouseClick(form.BTN_OPENCOM, Qt::LeftButton);
    QTest::qWait(200);
    const Resources closed = Measure();

    QFile recordFile(record);
    recordFile.open(QIODevice::ReadOnly);
    const QJsonObject json = QJsonDocument::fromJson(recordFile.readAll()).object();
    const auto written = json.value("written_bytes").toInteger();
    const auto dropped = json.value("dropped_bytes").toInteger();
    const QJsonArray powerOns = json.value("power_ons").toArray();
    int confirmed = 0;
    for (qsizetype i = 0; i < powerOns.size(); ++i) {
        const QJsonObject unit = powerOns[i].toObject();
        const QString setmac = unit.value("setmac").toObject().value("line").toString();
        const QString grouped = QString::fromStdString(
            kx::GroupInPairs(WanFor(static_cast<int>(i) + 1).toUpper().toStdString()));
        const QJsonObject boot = unit.value("boot").toObject();
        if (setmac == QStringLiteral("setmac %1 \"%2\" 61803398")
                          .arg(grouped, SerialFor(static_cast<int>(i) + 1)) &&
            boot.value("ok").toBool() && boot.value("firmware").toString() == "written") {
            ++confirmed;
        }
    }
    tftpd.terminate();
    tftpd.waitForFinished(5000);

    std::printf("units %d, passed %d, confirmed by the simulator %d (power-ons %lld)\n",
                options.units, passed, confirmed, static_cast<long long>(powerOns.size()));
    std::printf("run %.1f s, %.2f s per unit on average, slowest %.2f s\n", runMs / 1000.0,
                runMs / 1000.0 / std::max(passed, 1), slowestMs / 1000.0);
    std::printf(
        "bytes written by the simulator %lld (dropped %lld), received by the station %llu\n",
        static_cast<long long>(written), static_cast<long long>(dropped),
        static_cast<unsigned long long>(received));
    PrintResources("start (port open, idle):", atStart);
    PrintResources("after the last unit:", atEnd);
    QStringList added = atEnd.descriptorTargets;
    for (const QString& target : atStart.descriptorTargets) added.removeOne(target);
    std::printf("descriptors opened during the run and still open: %s\n",
                added.isEmpty() ? "none" : qPrintable(added.join(", ")));
    PrintResources("end (port closed):", closed);
    const bool ok = passed == options.units && confirmed == options.units && dropped == 0 &&
                    written > 0 && static_cast<std::uint64_t>(written) == received;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
