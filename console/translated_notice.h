// The window's side of a NoticeText (common/notice_text.h): its template
// translated in the "Notice" context, then its arguments filled in, each
// marked argument translated as well. With no translator installed it is the
// English line.
#pragma once

#include <QString>

#include "common/notice_text.h"

namespace kx {

QString TranslatedNotice(const NoticeText& notice);

}  // namespace kx
