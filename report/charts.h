// The report's charts, made with Qt Charts and rendered offscreen: SVG for the
// page, PNG on request.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

#include "report/tally.h"
#include "report/texts.h"

namespace kx::report {

struct RenderedChart {
    QString name;   // for a file name: "hours-01", "yield", "run-times"
    QString title;  // what it shows, as HTML (escaped)
    QString svg;    // the <svg> element
    QImage png;     // null unless asked for
};

// How many benches have a chart of their own: the busiest ones; the rest
// share one chart, and one bar of the yield chart.
inline constexpr std::size_t kChartedBenches = 12;

// Every chart of the page: first-pass yield, units per hour of each of the
// busiest benches (and of the others together), run times.
std::vector<RenderedChart> MakeCharts(const Tally& tally, const Texts& texts, bool png);

}  // namespace kx::report
