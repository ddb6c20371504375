// The lit lamp, shared by the window's 32 x 32 picture and the program's
// icon, which is the same lamp drawn at any size.
#pragma once

#include <QImage>

class QPainter;

namespace kx {

// Draws the lit lamp in a 32 x 32 square at the painter's origin.
void DrawLitLamp(QPainter& painter);

// The program's icon, side x side pixels on a transparent background.
QImage ProgramIcon(int side);

}  // namespace kx
