#include "tests/support/unit_sim_process.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>

#include "common/runtime_dir.h"
#include "tests/support/tftpd_process.h"
#include "tests/support/wait_for.h"

namespace kx::test {
namespace {

// Record strings hold each console byte as one character U+0000-U+00FF.
std::string ConsoleBytes(const QJsonValue& value) {
    return value.toString().toLatin1().toStdString();
}

}  // namespace

QJsonObject UnitSimRecord::Whole() const {
    const std::string text = ReadText(path_);
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::vector<QJsonObject> UnitSimRecord::Events(kx::sim::EventType type) const {
    const QString name = QString::fromUtf8(kx::sim::EventName(type));
    std::vector<QJsonObject> found;
    const QJsonArray events = Whole().value("events").toArray();
    for (const QJsonValue event : events) {
        if (event.toObject().value("type").toString() == name) found.push_back(event.toObject());
    }
    return found;
}

std::vector<SimInput> UnitSimRecord::Inputs() const {
    std::vector<SimInput> inputs;
    for (const QJsonObject& event : Events(kx::sim::EventType::kInput)) {
        inputs.push_back({event.value("power_on").toInt(), ConsoleBytes(event.value("state")),
                          ConsoleBytes(event.value("text")) + ConsoleBytes(event.value("end"))});
    }
    return inputs;
}

int UnitSimRecord::PowerOns() const {
    return static_cast<int>(Whole().value("power_ons").toArray().size());
}

UnitSimProcess::UnitSimProcess(const std::string& name, const std::filesystem::path& dir,
                               std::uint16_t tftp_port, const std::vector<std::string>& options,
                               const std::vector<std::string>& launcher, bool keep_record)
    : record_(dir / (name + ".json")),
      output_(dir / (name + ".out")),
      console_copy_(dir / (name + ".console")) {
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {KX_UNIT_SIM_PATH, "--name", name, "--server-ip", "127.0.0.1",
                             "--tftp-port", std::to_string(tftp_port)});
    if (keep_record) {
        argv.insert(argv.end(), {"--record", (dir / (name + ".json")).string(), "--console-copy",
                                 console_copy_.string()});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = Spawn(argv, output_);
    const auto runtime = StationRuntimeDir();
    if (!runtime) return;
    const std::filesystem::path link = PortsDirIn(*runtime) / name;
    // The record names the link once the link is in place.
    if (pid_ > 0 && WaitFor([&] {
            if (!ProcessAlive(pid_)) return true;
            return keep_record ? !Record().value("link").toString().isEmpty()
                               : std::filesystem::is_symlink(link);
        }) &&
        std::filesystem::is_symlink(link)) {
        link_ = link.string();
    }
}

UnitSimProcess::~UnitSimProcess() {
    Signal(SIGTERM);
    if (pid_ > 0) WaitForChild(pid_, std::chrono::seconds(20));
}

void UnitSimProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

void UnitSimProcess::Kill() {
    Signal(SIGKILL);
    if (pid_ > 0) WaitForChild(pid_, std::chrono::seconds(20));
    pid_ = -1;
}

std::string UnitSimProcess::Output() const {
    return ReadText(output_);
}

std::string UnitSimProcess::ConsoleCopy() const {
    return ReadText(console_copy_);
}

}  // namespace kx::test
