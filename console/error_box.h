// The error box for an exception that escapes a handler.
//
// Qt's own code is not built to let exceptions pass through it: an exception
// must be caught before it reaches a Qt frame. So every entry from Qt into
// the station's handlers goes through RunHandler, which runs the handler and,
// should it throw, ends it there and shows the exception's message in a modal
// error box: the text with a full stop added when its last character sorts
// after ".", the application's title as caption, the critical icon and an OK
// button. The window then goes on; what the handler changed before the
// exception stays changed.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace kx {

// The box's text for an exception's message.
QString ErrorBoxText(const QString& message);

// The application's title, the caption of every error box. It is kept here
// rather than as Qt's application display name, which Qt would append to the
// main window's caption in the title bar.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Shows caption and text; the default shows the modal box. Tests replace it.
using TErrorReporter = std::function<void(const QString& caption, const QString& text)>;
void SetErrorReporter(TErrorReporter reporter);

// Shows an exception's message under the application's title.
void ShowException(const QString& message);

// Runs handler; returns false when it ended by an exception (then shown).
template <typename Handler>
bool RunHandler(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace kx
