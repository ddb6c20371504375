// How the console log shows the bytes the router sends.
//
// The received-data path turns every carriage return into CR LF, so the
// router's own CR LF line ends reach the log as CR LF LF. The log shows:
//   - CR LF as one line break, and a line feed that directly follows a CR LF
//     as nothing, so each of the router's lines is one line of the log;
//   - any other line feed as a line break; a carriage return outside CR LF
//     as nothing;
//   - a tab as a tab;
//   - every other control byte (0x00 to 0x1F) and DEL (0x7F) as its Unicode
//     control picture (U+2400 + code, U+2421 for DEL), so that a NUL or an
//     escape sequence is visible and never cuts the log short;
//   - bytes 0x80 to 0xFF as the Latin-1 characters of the same code: the
//     router's console is ASCII, and a byte outside it is shown one for one.
//
// Appending inserts at the end of the document, so it costs time in
// proportion to the chunk, not to the log.
//
// The log holds the newest text only, so that a unit left printing (a boot
// loop) cannot grow the station without bound: once it holds more than
// kLogMaxChars characters, its oldest text is cut, from a line start where one
// lies near, down to three quarters of that, and its first line is then
// kLogCutNotice. The unit's record keeps the bytes as received.
#pragma once

#include <QString>
#include <string_view>

class QPlainTextEdit;

namespace kx {

inline constexpr int kLogMaxChars = 2 * 1024 * 1024;
inline constexpr const char* kLogCutNotice = "[earlier console text cut from this window]";

// The text shown for bytes. tail holds the last two bytes shown before them
// (so that a CR LF split between two chunks is recognised) and is updated.
struct LogTail {
    char before_last = 0;
    char last = 0;
};
QString LogDisplayText(std::string_view bytes, LogTail& tail);

// Appends bytes to the log (an empty log starts with a fresh tail).
void AppendToLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail);
// Replaces the log's whole text with bytes.
void ReplaceLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail);

}  // namespace kx
