// One chart drawn offscreen into SVG (and PNG when asked for).
#pragma once

#include <QtCharts/QChart>
#include <memory>

#include "report/charts.h"

namespace kx::report {

RenderedChart Render(std::unique_ptr<QChart> chart, QSize size, const QString& name,
                     const QString& title, bool png);

}  // namespace kx::report
