// The language the program would choose from this process's locale: installs
// the translator as main() does (InstallOperatorLanguage) and prints one of
// the station's start-up texts in the language it chose.
#include <QCoreApplication>
#include <QTranslator>
#include <cstdio>

#include "app/language.h"

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    QTranslator translator;
    kx::InstallOperatorLanguage(translator);
    std::fputs(
        QCoreApplication::translate("Station", "Cannot start the station: %1").toUtf8().constData(),
        stdout);
    return 0;
}
