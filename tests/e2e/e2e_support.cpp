#include "e2e_support.h"

#include <zlib.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "entry_field.h"

namespace kx::test {
namespace {

// The simulator's time scale; KX_E2E_TIME_SCALE=1 runs a unit at real speed.
std::string TimeScale() {
    const QByteArray scale = qgetenv("KX_E2E_TIME_SCALE");
    return scale.isEmpty() ? "0.05" : scale.toStdString();
}

std::string RuntimePortsDir() {
    return qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/kx-station/ports";
}

// Record strings hold each console byte as one character U+0000-U+00FF.
std::string ConsoleBytes(const QJsonValue& value) {
    return value.toString().toLatin1().toStdString();
}

}  // namespace

std::string SetmacLine(const std::string& mac, const std::string& sn) {
    return "setmac " + mac + " \"" + sn + "\" 61803398";
}

std::string Crc32Hex(const Bytes& bytes) {
    const uLong crc =
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

Companion::Companion(const std::filesystem::path& folder, const std::filesystem::path& stateDir,
                     std::uint16_t port)
    : stateDir_(stateDir) {
    // The log is appended to: only a start after this point counts.
    const std::size_t logStart = Log().size();
    pid_ = Spawn({KX_TFTPD_PATH, "--address", "127.0.0.1", "--port", std::to_string(port),
                  "--folder", folder.string(), "--pid-file", (stateDir / "tftpd.pid").string(),
                  "--log-file", (stateDir / "kx-tftpd.log").string()},
                 stateDir / "kx-tftpd.out");
    if (pid_ <= 0) return;
    // The log's first line names the port it bound.
    const std::regex started("started: pid [0-9]+, serving .* on 127\\.0\\.0\\.1:([0-9]+)");
    WaitUntil([&] {
        std::smatch match;
        const std::string whole = Log();
        const std::string log = whole.substr(std::min(logStart, whole.size()));
        if (std::regex_search(log, match, started)) {
            port_ = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        }
        return port_ != 0 || !ProcessAlive(pid_);
    });
}

Companion::~Companion() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    WaitFor(pid_, 20s);
}

void Companion::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    WaitFor(pid_, 20s);
    pid_ = -1;
}

SimUnit::SimUnit(const std::string& name, const std::filesystem::path& dir, std::uint16_t tftpPort,
                 const std::vector<std::string>& extra)
    : record_(dir / (name + ".json")),
      output_(dir / (name + ".out")),
      consoleCopy_(dir / (name + ".console")) {
    std::vector<std::string> argv = {KX_UNIT_SIM_PATH,
                                     "--name",
                                     name,
                                     "--server-ip",
                                     "127.0.0.1",
                                     "--tftp-port",
                                     std::to_string(tftpPort),
                                     "--time-scale",
                                     TimeScale(),
                                     "--power-on",
                                     "signal",
                                     "--record",
                                     record_.string(),
                                     "--console-copy",
                                     consoleCopy_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = Spawn(argv, output_);
    const std::filesystem::path link = RuntimePortsDir() + "/" + name;
    // The record names the link once the link is in place.
    if (pid_ > 0 && WaitUntil([&] {
            return !Record().value("link").toString().isEmpty() || !ProcessAlive(pid_);
        }) &&
        std::filesystem::is_symlink(link)) {
        link_ = link.string();
    }
}

SimUnit::~SimUnit() {
    Signal(SIGTERM);
    if (pid_ > 0) WaitFor(pid_, 20s);
}

void SimUnit::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

void SimUnit::Kill() {
    Signal(SIGKILL);
    if (pid_ > 0) WaitFor(pid_, 20s);
    pid_ = -1;
}

QJsonObject SimUnit::Record() const {
    // The simulator renames a whole new file over the old one.
    const std::string text = ReadText(record_);
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::vector<QJsonObject> SimUnit::Events(kxsim::EventType type) const {
    const QString name = QString::fromUtf8(kxsim::EventName(type));
    std::vector<QJsonObject> found;
    const QJsonArray events = Record().value("events").toArray();
    for (const QJsonValue event : events) {
        if (event.toObject().value("type").toString() == name) found.push_back(event.toObject());
    }
    return found;
}

std::vector<SimInput> SimUnit::Inputs() const {
    std::vector<SimInput> inputs;
    for (const QJsonObject& event : Events(kxsim::EventType::Input)) {
        inputs.push_back({event.value("power_on").toInt(), ConsoleBytes(event.value("state")),
                          ConsoleBytes(event.value("text")) + ConsoleBytes(event.value("end"))});
    }
    return inputs;
}

int SimUnit::PowerOns() const {
    return static_cast<int>(Record().value("power_ons").toArray().size());
}

void EndToEndTest::SetUp() {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    temp = std::make_unique<TempDir>();
    served = temp->path() / "served";
    std::filesystem::create_directories(served);
    // A boot loader with a short last TFTP block; a firmware of whole blocks,
    // so its transfer ends with an empty block.
    bootLoaderImage = Pattern(150001, 3);
    firmwareImage = Pattern(std::size_t{1} << 20, 5);
    WriteFile(served / "zxrouter.img", bootLoaderImage);
    WriteFile(served / "firmware.img", firmwareImage);
    companion = std::make_unique<Companion>(served, temp->path());
    ASSERT_TRUE(companion->ready()) << companion->Log();
    records = temp->path() / "records";
    form->Records.Start(records);
}

void EndToEndTest::TearDown() {
    // The window goes first, so that no unit's end reaches an open port.
    WindowTest::TearDown();
    companion.reset();
    temp.reset();
}

std::unique_ptr<SimUnit> EndToEndTest::StartUnit(const std::string& name,
                                                 const std::vector<std::string>& faults) {
    auto unit = std::make_unique<SimUnit>(name, temp->path(), companion->port(), faults);
    EXPECT_FALSE(unit->Link().empty()) << unit->Output();
    return unit;
}

void EndToEndTest::Scan(const std::string& mac, const std::string& sn) {
    // A scanner types each character well within the 100 ms debounce.
    TypeIntoFocus(QString::fromStdString(mac), 10);
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn) << "the MAC did not complete";
    TypeIntoFocus(QString::fromStdString(sn), 10);
    ASSERT_TRUE(WaitFor([&] { return form->Station.StartPending; }, kStepGuard))
        << "the unit was not accepted";
}

bool EndToEndTest::WaitForVerdict(const QString& word) {
    WaitFor(
        [&] {
            const QString shown = form->Label_info->text();
            return shown == "PASS" || shown == "FAIL";
        },
        kUnitGuard);
    return form->Label_info->text() == word;
}

void EndToEndTest::ExpectOnlyScriptReplies(const SimUnit& unit,
                                           const std::vector<std::string>& setmacLines) {
    std::set<std::string> legal = {"9",
                                   "y",
                                   "\r",
                                   "zxrouter.img\r",
                                   "4",
                                   "spi erase 0x30000 10000\r",
                                   "reset\r",
                                   "2",
                                   "firmware.img\r"};
    for (const std::string& line : setmacLines) legal.insert(line + "\r");
    for (const SimInput& input : unit.Inputs()) {
        EXPECT_TRUE(legal.count(input.bytes) == 1)
            << "power-on " << input.powerOn << ", state " << input.state << ": unexpected input \""
            << input.bytes << "\"";
    }
    EXPECT_TRUE(unit.Events(kxsim::EventType::UnknownCommand).empty());
}

void EndToEndTest::ExpectImagesWritten(const SimUnit& unit, int powerOn) const {
    const QJsonArray powerOns = unit.Record().value("power_ons").toArray();
    ASSERT_GE(powerOns.size(), powerOn);
    const QJsonObject written = powerOns.at(powerOn - 1).toObject();
    const struct {
        const char* key;
        const char* file;
        const Bytes& image;
    } images[] = {{"uboot", "zxrouter.img", bootLoaderImage},
                  {"firmware", "firmware.img", firmwareImage}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.key);
        const QJsonObject write = written.value(image.key).toObject();
        EXPECT_EQ(write.value("file").toString(), image.file);
        EXPECT_EQ(write.value("size").toInteger(), static_cast<qint64>(image.image.size()));
        EXPECT_EQ(write.value("crc32").toString().toStdString(), Crc32Hex(image.image));
    }
}

}  // namespace kx::test
