#include "resources/lamp_drawing.h"

#include <QPainter>
#include <QPen>
#include <cmath>
#include <numbers>

namespace kx {

// A red disc inside a white and a black ring, eight short red rays around it.
void DrawLitLamp(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(16.0, 16.0);
    painter.setPen(QPen(QColor(255, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * std::numbers::pi / 4.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * 12.5, centre + direction * 15.0);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre, 11.0, 11.0);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 9.5, 9.5);
    painter.setBrush(QColor(255, 0, 0));
    painter.drawEllipse(centre, 7.5, 7.5);
    painter.setBrush(QColor(255, 150, 150));
    painter.drawEllipse(QPointF(13.5, 13.5), 2.5, 2.5);
}

QImage ProgramIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(side / 32.0, side / 32.0);
    DrawLitLamp(painter);
    return image;
}

}  // namespace kx
