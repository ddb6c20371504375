/*
 * Sets up and checks end-to-end bench runs. SetUp writes two images into a served folder inside a
 * temporary directory, starts the companion on them and starts the station's records. StartUnit
 * then launches a simulated unit that waits for its power-on signal, and Scan types an identity
 * into the window. Afterwards, the unit's record is compared against the script's legal replies
 * and against the served images, matched by size and CRC-32.
 */
#include "tests/e2e/e2e_support.h"

#include <zlib.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "console/entry_field.h"

namespace kx::test {
namespace {

// The simulator's time scale; KX_E2E_TIME_SCALE=1 runs a unit at real speed.
std::string TimeScale() {
    const QByteArray scale = qgetenv("KX_E2E_TIME_SCALE");
    // An unset or empty variable falls back to a 0.05 time scale.
    return scale.isEmpty() ? "0.05" : scale.toStdString();
}

}  // namespace

std::string SetmacLine(const std::string& mac, const std::string& sn) {
    return "setmac " + mac + " \"" + sn + "\" 61803398";
}

std::string Crc32Hex(const Bytes& bytes) {
    // The inner crc32 call yields zlib's initial value, so the result is the standard CRC-32 of
    // the whole buffer.
    const uLong crc =
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    char text[9] = {};
    // %08lx pads to eight lower-case digits: 0x1a2b becomes "00001a2b"; text holds those eight
    // plus the terminator.
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

void EndToEndTest::SetUp() {
    WindowTest::SetUp();
    // A fatal failure in the window fixture leaves no usable form, so nothing more is built.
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
    // Units are started against this companion's port, so it must be listening first.
    ASSERT_TRUE(companion->ready()) << companion->Log();
    records = temp->path() / "records";
    form->Records.Start(records);
}

void EndToEndTest::TearDown() {
    // The window goes first, so that no unit's end reaches an open port.
    WindowTest::TearDown();
    companion.reset();
    // The temporary directory goes last, since the companion serves from it and keeps its state
    // there.
    temp.reset();
}

std::unique_ptr<UnitSimProcess> EndToEndTest::StartUnit(const std::string& name,
                                                        const std::vector<std::string>& faults) {
    // With power-on by signal, a unit stays off until PowerCycle, letting the scan come first.
    std::vector<std::string> options = {"--time-scale", TimeScale(), "--power-on", "signal"};
    options.insert(options.end(), faults.begin(), faults.end());
    auto unit = std::make_unique<UnitSimProcess>(name, temp->path(), companion->port(), options);
    // EXPECT rather than ASSERT lets the unit still be returned; callers check HasFailure.
    EXPECT_FALSE(unit->Link().empty()) << unit->Output();
    return unit;
}

void EndToEndTest::Scan(const std::string& mac, const std::string& sn) {
    // A scanner types each character well within the 100 ms debounce.
    TypeIntoFocus(QString::fromStdString(mac), 10);
    // Focus moving to the serial-number field is the sign the MAC was taken whole.
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn) << "the MAC did not complete";
    TypeIntoFocus(QString::fromStdString(sn), 10);
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }, kStepGuard))
        << "the unit was not accepted";
}

bool EndToEndTest::WaitForVerdict(const QString& word) {
    WaitForEvents(
        [&] {
            const QString shown = form->Label_info->text();
            return shown == "PASS" || shown == "FAIL";
        },
        kUnitGuard);
    // On a timeout, or when the other verdict appears, this returns false.
    return form->Label_info->text() == word;
}

void EndToEndTest::ExpectOnlyScriptReplies(const UnitSimProcess& unit,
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
    // Each setmac line is legal only with its trailing CR, as the station sends it.
    for (const std::string& line : setmacLines) legal.insert(line + "\r");
    for (const SimInput& input : unit.Inputs()) {
        EXPECT_TRUE(legal.count(input.bytes) == 1)
            << "power-on " << input.power_on << ", state " << input.state << ": unexpected input \""
            << input.bytes << "\"";
    }
    EXPECT_TRUE(unit.Events(kx::sim::EventType::kUnknownCommand).empty());
}

void EndToEndTest::ExpectImagesWritten(const UnitSimProcess& unit, int powerOn) const {
    const QJsonArray powerOns = unit.Record().value("power_ons").toArray();
    // powerOn counts from 1, so power-on 2 reads index 1.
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
