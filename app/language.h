// The operator's language. The station's added texts are written in English
// and translated to Chinese (translations/kx-station_zh_CN.ts, built into the
// program's resources); the window's own Chinese texts are the same in both.
// Chinese is the default: English only when the user's first UI language is
// English. "C"/"POSIX" (no language chosen), Chinese and every other
// language get Chinese, the language of the line.
#pragma once

#include <QStringList>

class QTranslator;

namespace kx {

enum class TLanguage { kChinese, kEnglish };

// From QLocale::system().uiLanguages() (LANGUAGE, LC_ALL, LC_MESSAGES, LANG
// on Linux; the display language on Windows), most wanted first.
TLanguage ChooseLanguage(const QStringList& ui_languages);

// The Chinese translation from the program's resources, loaded into
// translator; false (and nothing loaded) when it is not there.
bool LoadChineseTranslation(QTranslator& translator);

// At start, once the application object exists and before any window:
// installs translator, loaded with the Chinese translation, unless the
// system's UI language asks for English. translator outlives the windows.
void InstallOperatorLanguage(QTranslator& translator);

}  // namespace kx
