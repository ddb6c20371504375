// Draws the window's pictures: the lit and the unlit lamp (32 x 32), the
// maker's logo (250 x 250) and the program's icon (64 x 64), all on a
// transparent background, as PNG files into the folder given as argument.
//
// The PNGs are committed; run this only to change them:
//   cmake --build build-plain --target kx_draw_pictures
//   QT_QPA_PLATFORM=offscreen build-plain/resources/kx_draw_pictures resources
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextStream>

#include "resources/lamp_drawing.h"

namespace {

QImage NewCanvas(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage LitLamp() {
    QImage image = NewCanvas(32);
    QPainter painter(&image);
    kx::DrawLitLamp(painter);
    return image;
}

// The same lamp unlit: a black disc inside a white ring with a black edge.
// It is drawn wide enough to cover the lit lamp's rays, since the unlit lamp
// lies in front of the lit one while both are visible.
QImage UnlitLamp() {
    QImage image = NewCanvas(32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(16.0, 16.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, 16.0, 16.0);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 14.0, 14.0);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, 9.0, 9.0);
    return image;
}

// The maker's name in orange capitals. The window shows only the top-left
// 209 x 65 of the logo, so the name is set in that band.
QImage Logo() {
    QImage image = NewCanvas(250);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(44);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    painter.setFont(font);
    painter.setPen(QColor(237, 112, 32));
    painter.drawText(QRect(0, 4, 209, 52), Qt::AlignCenter, "ZELKOR");
    painter.fillRect(QRect(8, 56, 193, 3), QColor(237, 112, 32));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: kx_draw_pictures OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"lamp_on.png", LitLamp()},
        {"lamp_off.png", UnlitLamp()},
        {"logo.png", Logo()},
        {"station_icon.png", kx::ProgramIcon(64)},
    };
    for (const auto& picture : pictures) {
        const QString path = folder.filePath(picture.name);
        if (!picture.image.save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
