// The operator's language: the choice from the user's UI languages, the
// Chinese translation as the program builds it into its resources (every
// text translated, every place marker kept), and the real window with the
// translator installed (the station's added notices in Chinese, the
// window's own texts as they always were) or without it (English).
#include "app/language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>
#include <memory>
#include <string>
#include <vector>

#include "common/notice_text.h"
#include "console/translated_notice.h"
#include "tests/console/console_test_support.h"
#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

TEST(LanguageTest, ChineseUnlessTheFirstUiLanguageIsEnglish) {
    const struct {
        QStringList ui_languages;
        TLanguage expected;
    } cases[] = {
        {{"zh-CN"}, TLanguage::kChinese},
        {{"zh-Hans-CN", "en-US"}, TLanguage::kChinese},
        {{"en-US"}, TLanguage::kEnglish},
        {{"en-GB", "zh-CN"}, TLanguage::kEnglish},
        {{"en"}, TLanguage::kEnglish},
        {{"en_US"}, TLanguage::kEnglish},
        {{"EN-us"}, TLanguage::kEnglish},
        {{"C"}, TLanguage::kChinese},  // no language chosen: the line's
        {{"POSIX"}, TLanguage::kChinese},
        {{"de-DE", "en-US"}, TLanguage::kChinese},  // neither: the line's
        {{"eo"}, TLanguage::kChinese},              // not English, though it starts with e
        {{}, TLanguage::kChinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ui_languages.join(u',').toStdString());
        EXPECT_EQ(ChooseLanguage(c.ui_languages), c.expected);
    }
}

// The program's choice from the process's locale, as Linux gives it: the
// first UI language of LANGUAGE, LC_ALL, LC_MESSAGES or LANG.
TEST(LanguageTest, TheProgramChoosesFromTheLocale) {
    const char* const english = "Cannot start the station: %1";
    const char* const chinese = "无法启动工位: %1";
    const struct {
        QStringList environment;
        const char* expected;
    } cases[] = {
        {{}, chinese},  // no language chosen
        {{"LANG=C"}, chinese},
        {{"LANG=zh_CN.UTF-8"}, chinese},
        {{"LANG=en_US.UTF-8"}, english},
        {{"LANG=de_DE.UTF-8"}, chinese},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, english},
        {{"LANG=C.UTF-8", "LANGUAGE=en"}, english},
        {{"LANG=en_GB.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, chinese},
        {{"LANG=zh_CN.UTF-8", "LC_ALL=en_GB.UTF-8"}, english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.join(u' ').toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            environment.remove(QString::fromLatin1(name));
        }
        for (const QString& setting : c.environment) {
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(KX_LANGUAGE_PROBE), {});
        ASSERT_TRUE(probe.waitForFinished(-1));
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()), QString::fromUtf8(c.expected));
    }
}

struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type;  // the translation's type: empty when finished
};

std::vector<TsMessage> ReadTs(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<TsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            messages.push_back({context, {}, {}, {}});
        } else if (name == u"source" && !messages.empty()) {
            messages.back().source = xml.readElementText();
        } else if (name == u"translation" && !messages.empty()) {
            messages.back().type = xml.attributes().value(QStringLiteral("type")).toString();
            messages.back().translation = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

QStringList PlaceMarkers(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QStringList markers;
    for (const auto& match : marker.globalMatch(text)) markers << match.captured();
    markers.sort();
    return markers;
}

TEST(LanguageTest, EveryTextIsTranslatedKeepingItsPlaceMarkers) {
    const std::vector<TsMessage> messages = ReadTs(QStringLiteral(KX_TS_FILE));
    ASSERT_FALSE(messages.empty());
    // The translation the program loads, from its resources.
    QTranslator translator;
    ASSERT_TRUE(LoadChineseTranslation(translator));
    for (const TsMessage& message : messages) {
        SCOPED_TRACE((message.context + u'|' + message.source).toStdString());
        EXPECT_TRUE(message.type.isEmpty()) << message.type.toStdString();
        EXPECT_FALSE(message.translation.trimmed().isEmpty());
        EXPECT_NE(message.translation, message.source);
        EXPECT_EQ(PlaceMarkers(message.translation), PlaceMarkers(message.source));
        // The built .qm is this .ts.
        EXPECT_EQ(translator.translate(message.context.toUtf8().constData(),
                                       message.source.toUtf8().constData()),
                  message.translation);
    }
}

// A plain-C++ notice as the window shows it: English with no translator,
// Chinese with it; its arguments go in as they are (a path's own "%2" too),
// a marked argument is translated with the line, a marker with no argument
// stays.
TEST(LanguageTest, NoticesAreFilledInAfterTheirTemplateIsTranslated) {
    NoticeText none = Notice(KX_NOTICE(
        "Notice", "Programmed without an accepted identity: WAN MAC %1, serial number %2"));
    none.args = {"(none)", "SN%1"};
    none.marked = 1U;
    const struct {
        NoticeText notice;
        std::string english;
        const char* chinese;
    } cases[] = {
        {Notice(KX_NOTICE("Notice", "Records written again")), "Records written again",
         "记录已恢复写入"},
        {Notice(KX_NOTICE("Notice", "Records saved to %1"), {"/media/a%2b %1"}),
         "Records saved to /media/a%2b %1", "记录已保存到 /media/a%2b %1"},
        {Notice(KX_NOTICE("Notice", "Line database not reachable: %1; records wait in %2"),
                {"timeout"}),
         "Line database not reachable: timeout; records wait in %2",
         "产线数据库连不上: timeout; 记录暂存在 %2"},
        {none, "Programmed without an accepted identity: WAN MAC (none), serial number SN%1",
         "未确认身份即已烧录: WAN MAC (无), 序列号 SN%1"},
    };
    QTranslator translator;
    ASSERT_TRUE(LoadChineseTranslation(translator));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(c.notice.English(), c.english);
        EXPECT_EQ(static_cast<std::string>(c.notice), c.english);
        EXPECT_EQ(TranslatedNotice(c.notice).toStdString(), c.english);
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(TranslatedNotice(c.notice), QString::fromUtf8(c.chinese));
        QCoreApplication::removeTranslator(&translator);
    }
}

// The .ts holds every text the sources give lupdate, the same way the
// kx_update_translations target reads them: a text added without running it
// (and translating the new text) shows here.
TEST(LanguageTest, TheTranslationHoldsEveryTextOfTheSources) {
    const TempDir temp("kx-lupdate");
    const QString fresh = QString::fromStdString((temp.path() / "fresh.ts").string());
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(KX_SOURCE_DIR));
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(KX_LUPDATE), QString::fromUtf8(KX_LUPDATE_ARGS).split(u'|') +
                                                  QStringList{QStringLiteral("-ts"), fresh});
    ASSERT_TRUE(lupdate.waitForFinished(-1));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();
    const auto texts = [](const std::vector<TsMessage>& messages) {
        QStringList keys;
        for (const TsMessage& message : messages) keys << message.context + u'|' + message.source;
        keys.sort();
        return keys;
    };
    const QStringList wanted = texts(ReadTs(fresh));
    EXPECT_FALSE(wanted.isEmpty());
    EXPECT_EQ(texts(ReadTs(QStringLiteral(KX_TS_FILE))), wanted);
}

// Every caption, label, button, title and list item of the window, by the
// control's name.
QMap<QString, QString> WindowTexts(QWidget& window) {
    QMap<QString, QString> texts{{QStringLiteral("window"), window.windowTitle()}};
    for (QWidget* child : window.findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (auto* label = qobject_cast<QLabel*>(child)) texts[name] = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(child)) texts[name] = button->text();
        if (auto* box = qobject_cast<QGroupBox*>(child)) texts[name] = box->title();
        if (auto* list = qobject_cast<QComboBox*>(child)) {
            for (int i = 0; i < list->count(); ++i)
                texts[name + u'#' + QString::number(i)] = list->itemText(i);
        }
    }
    return texts;
}

// The window as the program wires it, with short reply delays, shown with
// the Chinese translator installed or without it. own: the texts of a window
// built before the translator was installed.
class LanguageWindowTest : public WindowTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        own = WindowTexts(*std::make_unique<TestStation>([] {}, 20));
        if (GetParam()) {
            ASSERT_TRUE(LoadChineseTranslation(translator_));
            QCoreApplication::installTranslator(&translator_);
        }
        form = std::make_unique<TestStation>([] {}, 20);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override {
        WindowTest::TearDown();
        QCoreApplication::removeTranslator(&translator_);
    }

    // The boot loader's menu up to the programming command, with nothing
    // scanned: the station programs the unit with no accepted identity.
    void ProgramWithoutIdentity(PseudoTerminal& router) {
        const struct {
            const char* console;
            const char* reply;
        } dialogue[] = {
            {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", "9"},
            {"\r\nAre you sure?(Y/N)", "y"},
            {"\r\nInput device IP:(10.10.10.123) ", "\r"},
            {"\r\nInput server IP:(10.10.10.3) ", "\r"},
            {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
            {"\r\n#####\r\nPlease choose the operation: \r\n", "4"},
            {"\r\nMT7628 # ", "setmac  \"\" 61803398\r"},
        };
        for (const auto& exchange : dialogue) {
            router.Write(exchange.console);
            ASSERT_EQ(router.ReadUntil(exchange.reply, std::chrono::seconds(20)), exchange.reply)
                << exchange.console;
        }
    }

    QMap<QString, QString> own;
    TempDir temp_{"kx-language"};
    QTranslator translator_;
};

TEST_P(LanguageWindowTest, AddedNoticesInTheOperatorsLanguageTheWindowsOwnUnchanged) {
    const bool chinese = GetParam();
    EXPECT_EQ(WindowTexts(*form), own);
    // A records folder with a refused line database: the records' line and
    // the line database's notice, both from the start-up.
    linedb::LineSettings line;
    line.connection = "host=127.0.0.1 dbname=line password=secret";
    line.bench = "bench-a";
    const std::string folder = (temp_.path() / "records").string();
    form->Records.Start(temp_.path() / "records", line);
    // A unit the script programmed with no accepted identity: the records'
    // note, its empty values shown as a word of the note's language.
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    ProgramWithoutIdentity(router);
    const auto memo_lines = [this] {
        return form->Memo_set->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(WaitForEvents([&] { return memo_lines().size() >= 3; }));
    const QStringList lines = memo_lines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    const QString records = QString::fromStdString(folder);
    if (chinese) {
        EXPECT_EQ(lines[0], QString::fromUtf8("记录: ") + records);
        EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("产线数据库设置被拒绝: ")))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("; 记录只保存在本机")));
        EXPECT_EQ(lines[2], QString::fromUtf8("未确认身份即已烧录: WAN MAC (无), 序列号 (无)"));
    } else {
        EXPECT_EQ(lines[0], "Records: " + records);
        EXPECT_TRUE(lines[1].startsWith("Line database refused: ")) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].endsWith("; records are kept locally only"));
        EXPECT_EQ(lines[2],
                  "Programmed without an accepted identity: WAN MAC (none), serial number (none)");
    }
    // The system's reason stays as the system gave it.
    EXPECT_TRUE(lines[1].contains("password")) << lines[1].toStdString();
    // The window's own texts: the port's button now says the port is open,
    // in the window's Chinese whatever the language.
    EXPECT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("关闭串口"));
    EXPECT_EQ(form->GroupBox1->title(), QString::fromUtf8("操作区"));
    EXPECT_EQ(form->windowTitle(), own.value(QStringLiteral("window")));
}

INSTANTIATE_TEST_SUITE_P(ChineseAndEnglish, LanguageWindowTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

}  // namespace
}  // namespace kx::test
