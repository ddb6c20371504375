// How the console log shows the bytes the router sends.
//
// The log receives byte strings in which every carriage return is followed by
// a line feed (the received-data path turns each CR into CR LF). It shows:
//   - a line feed as a line break, so CR LF is one line break; a carriage
//     return itself shows nothing;
//   - a tab as a tab;
//   - every other control byte (0x00 to 0x1F) and DEL (0x7F) as its Unicode
//     control picture (U+2400 + code, U+2421 for DEL), so that a NUL or an
//     escape sequence is visible and never cuts the log short;
//   - bytes 0x80 to 0xFF as the Latin-1 characters of the same code: the
//     router's console is ASCII, and a byte outside it is shown one for one.
//
// AppendToLog inserts at the end of the document, so appending costs time in
// proportion to the chunk, not to the log.
#pragma once

#include <QString>
#include <string_view>

class QPlainTextEdit;

namespace kx {

QString LogDisplayText(std::string_view bytes);

void AppendToLog(QPlainTextEdit& log, std::string_view bytes);
void ReplaceLog(QPlainTextEdit& log, std::string_view bytes);

}  // namespace kx
