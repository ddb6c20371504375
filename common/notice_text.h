// NoticeText: a line for the operator built where Qt is not linked (the
// records, the line database). It keeps the English template, marked with
// KX_NOTICE for Qt's translation tools, apart from its arguments: English()
// fills them in for stderr and the tests, and the window translates the
// template before filling them in (console/translated_notice.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Marks a notice's template for lupdate, which is told that KX_NOTICE is
// Qt's QT_TRANSLATE_NOOP (translations/CMakeLists.txt); the program sees the
// plain literal. The context is always kNoticeContext.
#define KX_NOTICE(context, text) text

namespace kx {

inline constexpr const char* kNoticeContext = "Notice";

struct NoticeText {
    const char* source = "";        // a KX_NOTICE template with %1..%9
    std::vector<std::string> args;  // %1 is args[0]
    std::uint32_t marked = 0;       // bit i: args[i] is itself a KX_NOTICE template

    std::string English() const;
    // The English line, so that a notice goes wherever a line of text went.
    operator std::string() const { return English(); }  // NOLINT(google-explicit-constructor)
};

// A plain argument's text.
NoticeText Notice(const char* source, std::vector<std::string> args = {});
// The template with %1..%9 replaced by args in one pass: an argument's own
// "%2" stays as it is. A marker without an argument stays too.
std::string FillNotice(std::string_view source, const std::vector<std::string>& args);

}  // namespace kx
