// The page's tables, as HTML fragments. Every text from the records is
// escaped: the records hold what operators scanned and typed.
#pragma once

#include <QString>

#include "report/tally.h"
#include "report/texts.h"

namespace kx::report {

QString Escaped(const std::string& text);
QString TotalsTable(const Tally& tally, const Texts& texts);
QString BenchTable(const Tally& tally, const Texts& texts);
QString RunTimeTable(const Tally& tally, const Texts& texts);
QString SlowestTable(const Tally& tally, const Texts& texts);
QString FailureTables(const Tally& tally, const Texts& texts);
QString RepeatTable(const Tally& tally, const Texts& texts);
QString SkippedTable(const Tally& tally, const Texts& texts);

}  // namespace kx::report
