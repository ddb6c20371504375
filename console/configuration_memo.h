// The configuration memo Memo_set's lines on the images, shared by the
// station's windows: appended the first time, replaced in place after that,
// whatever was noted since.
#pragma once

#include <QStringList>

class QPlainTextEdit;

namespace kx {

// Where the image lines stand in the memo.
struct ImageLinesPlace {
    int first = -1;  // the first image line's block; -1 until shown
    int count = 0;
};

void ShowImageLinesIn(QPlainTextEdit& memo, const QStringList& lines, ImageLinesPlace& place);

}  // namespace kx
