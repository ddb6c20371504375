// kx-station-report as a supervisor meets it: the program run on a line of
// several benches and days with damaged rows, its page opened in headless
// Chromium. Every chart must be in the page the browser built, and the
// browser's picture must show the charts' colours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/report/record_generator.h"
#include "tests/support/temp_dir.h"

namespace kx::report {
namespace {

namespace fs = std::filesystem;

constexpr int kBenches = 3;
const QString kFirst = QStringLiteral("2026-12-12");
const QString kLast = QStringLiteral("2026-12-14");

struct Ran {
    int exit_code = -1;
    QString out;
};

Ran RunProgram(const QString& program, const QStringList& arguments, const QString& lc_all = {}) {
    QProcess process;
    if (!lc_all.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), lc_all);
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

QString ReadText(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

class ReportPageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("kx-report-page");
        test::LineShape shape;
        shape.benches = kBenches;
        shape.days = 3;
        shape.first_day = kFirst.toStdString();
        shape.units_per_bench_day = 400;
        shape.damage = true;
        line_ = test::WriteLine(dir_->path() / "records", shape);
    }
    static void TearDownTestSuite() { delete dir_; }

    // Runs the report over the fixture; the page's path.
    static fs::path Report(const QString& name, const QString& lc_all,
                           const QStringList& more = {}) {
        const fs::path page = dir_->path() / (name.toStdString() + ".html");
        const Ran ran =
            RunProgram(QStringLiteral(KX_REPORT_PROGRAM),
                       QStringList{QStringLiteral("--records-dir"),
                                   QString::fromStdString((dir_->path() / "records").string()),
                                   QStringLiteral("--from"), kFirst, QStringLiteral("--to"), kLast,
                                   QStringLiteral("-o"), QString::fromStdString(page.string())} +
                           more,
                       lc_all);
        EXPECT_EQ(ran.exit_code, 0) << ran.out.toStdString();
        return page;
    }

    static QStringList Chromium(const QStringList& action, const fs::path& page) {
        const fs::path profile = dir_->path() / ("chromium-" + std::to_string(++runs_));
        return QStringList{
                   QStringLiteral("--headless"),
                   QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"),
                   QStringLiteral("--disable-quic"),
                   QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"),
                   QStringLiteral("--disable-sync"),
                   QStringLiteral("--user-data-dir=") + QString::fromStdString(profile.string())} +
               action +
               QStringList{QStringLiteral("file://") + QString::fromStdString(page.string())};
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test::GeneratedLine line_;
    static inline int runs_ = 0;
};

// The yield chart, one units-per-hour chart per bench (the late bench's
// folder included), the run-time chart.
const int kCharts = 1 + kBenches + 1 + 1;

TEST_F(ReportPageTest, EveryChartIsDrawnInTheBrowser) {
    const fs::path page =
        Report(QStringLiteral("english"), QStringLiteral("C.UTF-8"),
               {QStringLiteral("--png"), QString::fromStdString((dir_->path() / "png").string())});
    const QString html = ReadText(page);
    EXPECT_EQ(html.count(QStringLiteral("<svg")), kCharts);
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    // Several SVG charts in one page: no id may be used twice.
    QSet<QString> ids;
    for (const QRegularExpressionMatch& id :
         QRegularExpression(QStringLiteral("id=\"([^\"]*)\"")).globalMatch(html)) {
        EXPECT_FALSE(ids.contains(id.captured(1))) << id.captured(1).toStdString();
        ids.insert(id.captured(1));
    }

    const Ran dom =
        RunProgram(QStringLiteral(KX_CHROMIUM), Chromium({QStringLiteral("--dump-dom")}, page));
    ASSERT_EQ(dom.exit_code, 0) << dom.out.toStdString();
    // The browser parsed each chart as SVG with its drawing inside.
    EXPECT_EQ(dom.out.count(QStringLiteral("<svg")), kCharts);
    for (const char* id : {"chart-yield", "chart-hours-01", "chart-hours-02", "chart-hours-03",
                           "chart-hours-04", "chart-run-times"}) {
        SCOPED_TRACE(id);
        const qsizetype at = dom.out.indexOf(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)));
        ASSERT_GE(at, 0);
        const qsizetype end = dom.out.indexOf(QStringLiteral("</svg>"), at);
        const QString chart = dom.out.mid(at, end - at);
        EXPECT_GE(chart.count(QStringLiteral("<rect")), 2);   // its bars
        EXPECT_GE(chart.count(QStringLiteral("<text")), 10);  // its title, axes, legend
    }

    const fs::path shot = dir_->path() / "page.png";
    const Ran screenshot = RunProgram(
        QStringLiteral(KX_CHROMIUM),
        Chromium({QStringLiteral("--window-size=1400,7000"),
                  QStringLiteral("--screenshot=") + QString::fromStdString(shot.string())},
                 page));
    ASSERT_EQ(screenshot.exit_code, 0) << screenshot.out.toStdString();
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    int pass_pixels = 0;
    int fail_pixels = 0;
    int yield_pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            colours.insert(pixel);
            pass_pixels += pixel == 0x2e7d32 ? 1 : 0;
            fail_pixels += pixel == 0xc62828 ? 1 : 0;
            yield_pixels += pixel == 0x1565c0 ? 1 : 0;
        }
    }
    EXPECT_GT(colours.size(), 50);  // not a blank or one-colour page
    EXPECT_GT(pass_pixels, 5000);
    EXPECT_GT(fail_pixels, 100);
    EXPECT_GT(yield_pixels, 5000);

    // The same charts as PNG files, each one drawn.
    for (const char* name : {"yield", "hours-01", "hours-04", "run-times"}) {
        SCOPED_TRACE(name);
        const QImage chart(
            QString::fromStdString((dir_->path() / "png" / (std::string(name) + ".png")).string()));
        ASSERT_FALSE(chart.isNull());
        QSet<QRgb> chart_colours;
        for (int y = 0; y < chart.height(); y += 2) {
            for (int x = 0; x < chart.width(); x += 2) chart_colours.insert(chart.pixel(x, y));
        }
        EXPECT_GT(chart_colours.size(), 10);
    }
}

TEST_F(ReportPageTest, NamesEverySkippedRow) {
    const QString html = ReadText(Report(QStringLiteral("skipped"), QStringLiteral("C.UTF-8")));
    for (const QString& day : {kFirst, QStringLiteral("2026-12-13"), kLast}) {
        SCOPED_TRACE(day.toStdString());
        EXPECT_TRUE(html.contains(QStringLiteral("<td>%1.csv:").arg(day)));
    }
    EXPECT_TRUE(html.contains(QStringLiteral("row cut short (fields)")));
    EXPECT_TRUE(html.contains(QStringLiteral("unknown outcome: <code>OK?</code>")));
    const QLocale english(QLocale::English);
    EXPECT_TRUE(html.contains(QStringLiteral("<th>Rows skipped</th><td class=\"n\">%1</td>")
                                  .arg(english.toString(static_cast<qulonglong>(line_.bad_rows)))));
    EXPECT_TRUE(html.contains(QStringLiteral("<th>Runs</th><td class=\"n\">%1</td>")
                                  .arg(english.toString(static_cast<qulonglong>(line_.rows)))));
}

TEST_F(ReportPageTest, WordsAndNumbersFollowTheLocale) {
    const QString chinese =
        ReadText(Report(QStringLiteral("chinese"), QStringLiteral("zh_CN.UTF-8")));
    EXPECT_TRUE(chinese.contains(QStringLiteral("<html lang=\"zh-CN\">")));
    EXPECT_TRUE(chinese.contains(QStringLiteral("<h2>一次通过率</h2>")));
    EXPECT_TRUE(chinese.contains(
        QStringLiteral("<th>测试次数</th><td class=\"n\">%1</td>")
            .arg(QLocale(QLocale::Chinese).toString(static_cast<qulonglong>(line_.rows)))));
    const QString german =
        ReadText(Report(QStringLiteral("german"), QStringLiteral("de_DE.UTF-8")));
    EXPECT_TRUE(german.contains(QStringLiteral("<h2>First-pass yield</h2>")));
    const QString rows = QLocale(QLocale::German).toString(static_cast<qulonglong>(line_.rows));
    EXPECT_TRUE(rows.contains(QLatin1Char('.')));
    EXPECT_TRUE(german.contains(QStringLiteral("<th>Runs</th><td class=\"n\">%1</td>").arg(rows)));
}

// An attribute's value as the browser holds it: what --dump-dom wrote back,
// its references undone.
QString AttributeValue(const QString& dom, const QString& element_id, const QString& attribute) {
    const QRegularExpression tag(
        QStringLiteral("<[^<>]*id=\"%1\"[^<>]*>").arg(QRegularExpression::escape(element_id)));
    const QRegularExpressionMatch found_tag = tag.match(dom);
    if (!found_tag.hasMatch()) return QStringLiteral("(no element %1)").arg(element_id);
    const QRegularExpressionMatch value =
        QRegularExpression(QStringLiteral(" %1=\"([^\"]*)\"").arg(attribute))
            .match(found_tag.captured(0));
    if (!value.hasMatch()) return QStringLiteral("(no attribute %1)").arg(attribute);
    QString text = value.captured(1);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// What operators scan and type lands in the page: it must show as text, in the
// tables and in the charts, and never become markup; quotes of either kind
// must neither end an attribute nor open one.
TEST_F(ReportPageTest, RecordTextsStayText) {
    const fs::path records = dir_->path() / "hostile";
    fs::create_directories(records);
    QFile day(QString::fromStdString((records / "2026-12-13.csv").string()));
    ASSERT_TRUE(day.open(QIODevice::WriteOnly));
    day.write(
        "start,end,host,serial_number,wan_mac,outcome,errors\r\n"
        "2026-12-13T10:00:00+08:00,2026-12-13T10:01:00+08:00,\"<b>\"\"bench\"\" x='y'</b>&amp;\","
        "<i>SN</i>,MAC<,FAIL,\"<script>alert(\"\"1\"\")</script>' onload='x\"\r\n");
    day.close();
    const fs::path page = dir_->path() / "hostile.html";
    const Ran ran =
        RunProgram(QStringLiteral(KX_REPORT_PROGRAM),
                   {QStringLiteral("--records-dir"), QString::fromStdString(records.string()),
                    QStringLiteral("--from"), QStringLiteral("2026-12-13"), QStringLiteral("-o"),
                    QString::fromStdString(page.string())},
                   QStringLiteral("C.UTF-8"));
    ASSERT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    const Ran dom =
        RunProgram(QStringLiteral(KX_CHROMIUM), Chromium({QStringLiteral("--dump-dom")}, page));
    ASSERT_EQ(dom.exit_code, 0) << dom.out.toStdString();
    // Markup, or attributes the browser would have parsed out of the texts.
    for (const char* markup : {"<b>\"bench", "<i>SN", "<script", " onload=\"x", " x=\"y\""}) {
        SCOPED_TRACE(markup);
        EXPECT_FALSE(dom.out.contains(QLatin1String(markup)));
    }
    const QString bench = QStringLiteral("&lt;b&gt;\"bench\" x='y'&lt;/b&gt;&amp;amp;");
    EXPECT_TRUE(
        dom.out.contains(QStringLiteral("&lt;script&gt;alert(\"1\")&lt;/script&gt;' onload='x")));
    // As text: the bench table, the failures list, and in its chart the
    // yield's label, the chart's title and the SVG's title.
    EXPECT_EQ(dom.out.count(bench), 5);
    // In the attribute that names the chart, whole.
    EXPECT_EQ(AttributeValue(dom.out, QStringLiteral("chart-hours-01"), QStringLiteral("title"))
                  .toStdString(),
              "Units per hour · <b>\"bench\" x='y'</b>&amp;");
}

// A bench of fixtures shows each fixture's runs under its row in the bench
// table, its units of no fixture apart, as the browser reads the page; a
// bench without fixtures shows none.
TEST_F(ReportPageTest, TheBenchTableShowsEachFixtureUnderItsBench) {
    const fs::path records = dir_->path() / "fixtures";
    fs::create_directories(records);
    QFile day(QString::fromStdString((records / "2026-12-13.csv").string()));
    ASSERT_TRUE(day.open(QIODevice::WriteOnly));
    day.write("start,end,host,serial_number,outcome,fixture\r\n");
    const char* rows[][4] = {{"bench-a", "SN1", "PASS", "left"},
                             {"bench-a", "SN2", "FAIL", "left"},
                             {"bench-a", "SN3", "PASS", "right"},
                             {"bench-b", "SN4", "PASS", ""},
                             {"bench-a", "SN5", "PASS", ""}};
    int minute = 10;
    for (const auto& row : rows) {
        day.write(
            QStringLiteral("2026-12-13T10:%1:00+08:00,2026-12-13T10:%1:50+08:00,%2,%3,%4,%5\r\n")
                .arg(minute++)
                .arg(QLatin1String(row[0]), QLatin1String(row[1]), QLatin1String(row[2]),
                     QLatin1String(row[3]))
                .toUtf8());
    }
    day.close();
    const fs::path page = dir_->path() / "fixtures.html";
    const Ran ran =
        RunProgram(QStringLiteral(KX_REPORT_PROGRAM),
                   {QStringLiteral("--records-dir"), QString::fromStdString(records.string()),
                    QStringLiteral("--from"), QStringLiteral("2026-12-13"), QStringLiteral("-o"),
                    QString::fromStdString(page.string())},
                   QStringLiteral("C.UTF-8"));
    ASSERT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    const Ran dom =
        RunProgram(QStringLiteral(KX_CHROMIUM), Chromium({QStringLiteral("--dump-dom")}, page));
    ASSERT_EQ(dom.exit_code, 0) << dom.out.toStdString();
    const auto cells = [](const char* name, const char* counts) {
        QString row = QStringLiteral("<tr><td>") + QLatin1String(name) + QStringLiteral("</td>");
        for (const QString& count : QString::fromLatin1(counts).split(QLatin1Char(' '))) {
            row += QStringLiteral("<td class=\"n\">") + count + QStringLiteral("</td>");
        }
        return row;
    };
    // Runs, PASS, FAIL, incomplete, units first run here: each row in order.
    const QString expected[] = {
        cells("bench-a", "4 3 1 0 4"),
        cells("<span class=\"fixture\">no fixture</span>", "1 1 0 0 1"),
        cells("<span class=\"fixture\">Fixture left</span>", "2 1 1 0 2"),
        cells("<span class=\"fixture\">Fixture right</span>", "1 1 0 0 1"),
        cells("bench-b", "1 1 0 0 1"),
    };
    qsizetype at = 0;
    for (const QString& row : expected) {
        SCOPED_TRACE(row.toStdString());
        const qsizetype found = dom.out.indexOf(row, at);
        ASSERT_GE(found, at) << dom.out.toStdString();
        at = found + row.size();
    }
    EXPECT_EQ(dom.out.count(QStringLiteral("class=\"fixture\"")), 3);
}

// A line of many benches (or a folder where anyone wrote rows under many
// names) gives a page of readable size: the busiest benches get a chart each,
// the others share one; every bench keeps its row in the table; the ways
// units ended are ranked, the rest counted together.
TEST_F(ReportPageTest, ManyBenchesShareOneChartPastTheBusiest) {
    const fs::path records = dir_->path() / "many";
    fs::create_directories(records);
    std::ofstream day(records / "2026-12-13.csv", std::ios::binary);
    day << "start,end,host,serial_number,outcome,ended_by\r\n";
    int row = 0;
    for (int bench = 1; bench <= 40; ++bench) {
        for (int i = 0; i < bench; ++i, ++row) {
            char clock[32];
            std::snprintf(clock, sizeof clock, "2026-12-13T%02d:%02d:00+08:00", 8 + row / 60 % 12,
                          row % 60);
            day << clock << ',' << clock << ",bench-" << (bench < 10 ? "0" : "") << bench << ",SN"
                << row << ",FAIL,cause-" << row % 15 << "\r\n";
        }
    }
    day.close();
    const fs::path page = dir_->path() / "many.html";
    const Ran ran =
        RunProgram(QStringLiteral(KX_REPORT_PROGRAM),
                   {QStringLiteral("--records-dir"), QString::fromStdString(records.string()),
                    QStringLiteral("--from"), QStringLiteral("2026-12-13"), QStringLiteral("-o"),
                    QString::fromStdString(page.string())},
                   QStringLiteral("C.UTF-8"));
    ASSERT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    const QString html = ReadText(page);
    EXPECT_EQ(html.count(QStringLiteral("<svg")), 1 + 12 + 1 + 1);
    for (int chart = 1; chart <= 12; ++chart) {
        EXPECT_EQ(AttributeValue(
                      html, QStringLiteral("chart-hours-%1").arg(chart, 2, 10, QLatin1Char('0')),
                      QStringLiteral("title")),
                  QStringLiteral("Units per hour · bench-%1").arg(28 + chart));
    }
    EXPECT_EQ(AttributeValue(html, QStringLiteral("chart-hours-others"), QStringLiteral("title")),
              QStringLiteral("Units per hour · Other benches (28)"));
    for (int bench = 1; bench <= 40; ++bench) {
        const QString name = QStringLiteral("bench-%1").arg(bench, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(html.contains(
            QStringLiteral("<tr><td>%1</td><td class=\"n\">%2</td>").arg(name).arg(bench)))
            << name.toStdString();
    }
    // 820 failures over 15 ways: 0..9 55 times, 10..14 54 times; the first
    // twelve shown, 3 × 54 together.
    EXPECT_EQ(
        html.count(QRegularExpression(QStringLiteral("<tr><td>cause-[0-9]+</td><td class=\"n\">"))),
        12);
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>cause-11</td><td class=\"n\">54</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Others</td><td class=\"n\">162</td>")));
}

TEST_F(ReportPageTest, RefusesWrongOptionsWithoutWritingAPage) {
    const QString page = QString::fromStdString((dir_->path() / "wrong.html").string());
    const QString records = QString::fromStdString((dir_->path() / "records").string());
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--from"), QStringLiteral("2026-13-01")},
         "not a day (YYYY-MM-DD): 2026-13-01"},
        {{QStringLiteral("--to"), QStringLiteral("13.12.2026")},
         "not a day (YYYY-MM-DD): 13.12.2026"},
        {{QStringLiteral("--from"), QStringLiteral("2026-12-14"), QStringLiteral("--to"),
          QStringLiteral("2026-12-13")},
         "--from 2026-12-14 is after --to 2026-12-13"},
        {{QStringLiteral("--colour")}, "Unknown option 'colour'."},
        {{QStringLiteral("stray")}, "unexpected argument: stray"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        const Ran ran = RunProgram(
            QStringLiteral(KX_REPORT_PROGRAM),
            QStringList{QStringLiteral("--records-dir"), records, QStringLiteral("-o"), page} +
                test.arguments);
        EXPECT_EQ(ran.exit_code, 1);
        EXPECT_TRUE(ran.out.contains(QLatin1String(test.message))) << ran.out.toStdString();
        EXPECT_FALSE(QFile::exists(page));
    }
}

TEST_F(ReportPageTest, AnEmptyFolderGivesAPageThatSaysSo) {
    const fs::path empty = dir_->path() / "empty";
    fs::create_directories(empty);
    const fs::path page = dir_->path() / "empty.html";
    const Ran ran =
        RunProgram(QStringLiteral(KX_REPORT_PROGRAM),
                   {QStringLiteral("--records-dir"), QString::fromStdString(empty.string()),
                    QStringLiteral("--from"), kFirst, QStringLiteral("-o"),
                    QString::fromStdString(page.string())},
                   QStringLiteral("C.UTF-8"));
    EXPECT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    EXPECT_TRUE(ReadText(page).contains(QStringLiteral("No records in these days.")));
    const Ran missing = RunProgram(
        QStringLiteral(KX_REPORT_PROGRAM),
        {QStringLiteral("--records-dir"), QString::fromStdString((empty / "none").string()),
         QStringLiteral("-o"), QString::fromStdString((dir_->path() / "none.html").string())});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir_->path() / "none.html"));
}

// A page named onto a pipe (or a device such as /dev/null) is written into
// it: the name is never replaced by a file, which for /dev/null run as root
// would take the device away from every program on the machine.
TEST_F(ReportPageTest, APipeNamedAsThePageGetsThePageAndStaysAPipe) {
    const fs::path pipe = dir_->path() / "page.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opened without waiting for a writer; read until the program has ended
    // and the pipe is empty.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> ended = false;
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            const bool was_ended = ended.load();
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 && was_ended) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    const Ran ran = RunProgram(
        QStringLiteral(KX_REPORT_PROGRAM),
        {QStringLiteral("--records-dir"),
         QString::fromStdString((dir_->path() / "records").string()), QStringLiteral("--from"),
         kFirst, QStringLiteral("-o"), QString::fromStdString(pipe.string())},
        QStringLiteral("C.UTF-8"));
    ended = true;
    reader.join();
    ::close(fd);
    EXPECT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe was replaced by a file";
    EXPECT_TRUE(received.starts_with("<!DOCTYPE html>")) << received.substr(0, 80);
    EXPECT_TRUE(received.ends_with("</html>\n"))
        << "page cut short: " << received.size() << " bytes";
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Run as root in a folder anyone may write to, the report must not be turned
// against another file by a link left under the page's name: a link, or a
// block device, is refused with a clear error and nothing is written; what
// the link points at stays as it was. A device such as /dev/null still
// takes the page.
TEST_F(ReportPageTest, AnOutputNameThatIsALinkOrABlockDeviceIsRefused) {
    const fs::path shared = dir_->path() / "shared";
    fs::create_directories(shared);
    const fs::path secret = dir_->path() / "secret";
    std::ofstream(secret) << "root's own\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(secret, shared / "to-secret.html");
    fs::create_symlink(shared / "nowhere", shared / "dangling.html");
    const fs::path block = shared / "block.html";
    const bool have_block = ::mknod(block.c_str(), S_IFBLK | 0600, ::makedev(7, 250)) == 0;
    const struct {
        const char* name;
        fs::path page;
        const char* said;  // nullptr: the page is written
    } cases[] = {
        {"a link to a file", shared / "to-secret.html", "is a symbolic link"},
        {"a link to nothing", shared / "dangling.html", "is a symbolic link"},
        {"a block device", block, "is a block device"},
        {"a folder", shared, "is a folder"},
        {"/dev/null", "/dev/null", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.page == block && !have_block) {
            std::printf("no block device made here (%s): that case is not run\n",
                        std::strerror(errno));
            continue;
        }
        const Ran ran = RunProgram(
            QStringLiteral(KX_REPORT_PROGRAM),
            {QStringLiteral("--records-dir"),
             QString::fromStdString((dir_->path() / "records").string()), QStringLiteral("--from"),
             kFirst, QStringLiteral("-o"), QString::fromStdString(c.page.string())},
            QStringLiteral("C.UTF-8"));
        if (c.said == nullptr) {
            EXPECT_EQ(ran.exit_code, 0) << ran.out.toStdString();
            continue;
        }
        EXPECT_EQ(ran.exit_code, 1) << ran.out.toStdString();
        EXPECT_TRUE(ran.out.contains(
            QStringLiteral("kx-station-report: %1: %2")
                .arg(QString::fromStdString(c.page.string()), QLatin1String(c.said))))
            << ran.out.toStdString();
    }
    EXPECT_EQ(FileText(secret), "root's own\n");
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(shared / "to-secret.html"));
    EXPECT_TRUE(fs::is_symlink(shared / "dangling.html"));
    EXPECT_FALSE(fs::exists(shared / "nowhere"));
    if (have_block) EXPECT_TRUE(fs::is_block_file(block));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // Nothing was left beside the names refused.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(shared)) ++entries;
    EXPECT_EQ(entries, have_block ? 3u : 2u);
}

// A page written over an earlier one keeps that file's mode.
TEST_F(ReportPageTest, APageWrittenOverAnEarlierOneKeepsItsMode) {
    const fs::path page = dir_->path() / "kept-mode.html";
    std::ofstream(page) << "an earlier page";
    fs::permissions(page, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Ran ran = RunProgram(
        QStringLiteral(KX_REPORT_PROGRAM),
        {QStringLiteral("--records-dir"),
         QString::fromStdString((dir_->path() / "records").string()), QStringLiteral("--from"),
         kFirst, QStringLiteral("-o"), QString::fromStdString(page.string())},
        QStringLiteral("C.UTF-8"));
    ASSERT_EQ(ran.exit_code, 0) << ran.out.toStdString();
    EXPECT_TRUE(FileText(page).starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace kx::report
