// The whole page: one HTML file with its styles and its charts' SVG inside,
// and nothing fetched from elsewhere.
#pragma once

#include <QString>
#include <vector>

#include "report/charts.h"
#include "report/tally.h"
#include "report/texts.h"

namespace kx::report {

struct PageHeading {
    QString source;   // the records folder
    QString days;     // "2026-12-13" or "2026-12-01 – 2026-12-13"
    QString benches;  // the benches asked for; empty: all
    QString made;     // when the page was made
};

QString PageHtml(const Tally& tally, const PageHeading& heading,
                 const std::vector<RenderedChart>& charts, const Texts& texts);

}  // namespace kx::report
