#include "app/language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace kx {

TLanguage ChooseLanguage(const QStringList& ui_languages) {
    if (ui_languages.isEmpty()) return TLanguage::kChinese;
    // "en", "en-US", "en_GB": the language is the part before the region.
    const QString first = ui_languages.first().section(u'-', 0, 0).section(u'_', 0, 0);
    return first.compare(QStringLiteral("en"), Qt::CaseInsensitive) == 0 ? TLanguage::kEnglish
                                                                         : TLanguage::kChinese;
}

bool LoadChineseTranslation(QTranslator& translator) {
    return translator.load(QStringLiteral(":/translations/kx-station_zh_CN.qm"));
}

void InstallOperatorLanguage(QTranslator& translator) {
    if (ChooseLanguage(QLocale::system().uiLanguages()) == TLanguage::kEnglish) return;
    if (LoadChineseTranslation(translator)) QCoreApplication::installTranslator(&translator);
}

}  // namespace kx
