// The line database as the program starts it: the sender for a bench whose
// settings name a database, with the line that tells the operator where the
// bench records to, and the one-off set-up of a database's schema. A build
// without the line database (line_start_none.cpp) records locally only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/notice_text.h"
#include "linedb/line_settings.h"
#include "records/line_sink.h"

namespace kx::linedb {

struct LineStart {
    std::shared_ptr<records::LineSink> sink;  // null: records stay local
    std::string memo;  // the notices in English, one a line; empty without a database
    std::vector<NoticeText> notices;  // for Memo_set, one a line

    LineStart() = default;
    LineStart(std::shared_ptr<records::LineSink> line_sink, std::vector<NoticeText> lines)
        : sink(std::move(line_sink)), notices(std::move(lines)) {
        for (const NoticeText& line : notices) memo += (memo.empty() ? "" : "\n") + line.English();
    }
};

// Starts the sender when settings name a database; a connection that holds a
// password is refused (memo says why) and the bench records locally only.
LineStart StartLine(const LineSettings& settings, const std::filesystem::path& records_folder,
                    const std::function<void(const NoticeText&)>& notify);

// kx-station --init-line-db: brings the database's schema up to date; the
// exit status (0 done, 1 failed), with what happened on out.
int InitLineDatabase(const LineSettings& settings, std::ostream& out);

}  // namespace kx::linedb
