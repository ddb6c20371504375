// Draws the program's icon for the hicolor icon theme, at build time:
//   kx_draw_icon_sizes THEME_FOLDER SIZE...
// writes THEME_FOLDER/SIZExSIZE/apps/kx-station.png for each size.
#include <QDir>
#include <QTextStream>

#include "resources/lamp_drawing.h"

int main(int argc, char** argv) {
    QTextStream err(stderr);
    if (argc < 3) {
        err << "usage: kx_draw_icon_sizes THEME_FOLDER SIZE...\n";
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        bool number = false;
        const int side = QString::fromLocal8Bit(argv[i]).toInt(&number);
        if (!number || side < 8 || side > 1024) {
            err << "bad size: " << argv[i] << "\n";
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        const QString path = theme.filePath(folder + QStringLiteral("/kx-station.png"));
        if (!theme.mkpath(folder) || !kx::ProgramIcon(side).save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
