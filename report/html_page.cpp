#include "report/html_page.h"

#include "report/page_sections.h"

namespace kx::report {
namespace {

const char* const kStyle = R"(
body { font-family: "WenQuanYi Zen Hei", "Noto Sans CJK SC", sans-serif; margin: 24px; color: #212121; }
h1 { font-size: 22px; margin-bottom: 4px; } h2 { font-size: 18px; margin-top: 28px; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 8px 16px 8px 0; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #f2f2f2; } td.n { text-align: right; font-variant-numeric: tabular-nums; }
span.fixture { padding-left: 1.5em; }
td.pass { color: #2e7d32; font-weight: bold; } td.fail { color: #c62828; font-weight: bold; }
td.inc { color: #616161; } td.err { white-space: pre-wrap; max-width: 420px; }
.chart { display: inline-block; margin: 8px 8px 8px 0; border: 1px solid #ddd; }
.chart svg { display: block; width: 100%; height: auto; }
.pair { display: flex; flex-wrap: wrap; } .note, .meta { color: #616161; font-size: 13px; }
)";

QString Section(const QString& title, const QString& body) {
    return QStringLiteral("<h2>") + title.toHtmlEscaped() + QStringLiteral("</h2>\n") + body;
}

QString Figure(const RenderedChart& chart, int width) {
    return QStringLiteral(
               "<div class=\"chart\" id=\"chart-%1\" style=\"width:%2px\" title=\"%3\">\n")
               .arg(chart.name, QString::number(width), chart.title) +
           chart.svg + QStringLiteral("</div>\n");
}

QString Heading(const PageHeading& heading, const Texts& texts) {
    QString html = QStringLiteral("<h1>") + texts(Label::kTitle).toHtmlEscaped() +
                   QStringLiteral(" · ") + heading.days.toHtmlEscaped() +
                   QStringLiteral("</h1>\n<p class=\"meta\">");
    const auto line = [&](Label label, const QString& value) {
        html += texts(label).toHtmlEscaped() + QStringLiteral(": ") + value.toHtmlEscaped() +
                QStringLiteral("<br>");
    };
    line(Label::kDays, heading.days);
    line(Label::kSource, heading.source);
    if (!heading.benches.isEmpty()) line(Label::kBenchFilter, heading.benches);
    line(Label::kMade, heading.made);
    return html + QStringLiteral("</p>\n");
}

}  // namespace

QString PageHtml(const Tally& tally, const PageHeading& heading,
                 const std::vector<RenderedChart>& charts, const Texts& texts) {
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n")
            .arg(texts.chinese() ? QStringLiteral("zh-CN") : QStringLiteral("en"));
    html += QStringLiteral("<title>") +
            (texts(Label::kTitle) + QStringLiteral(" ") + heading.days).toHtmlEscaped() +
            QStringLiteral("</title>\n<style>") + QLatin1String(kStyle) +
            QStringLiteral("</style>\n</head>\n<body>\n");
    html += Heading(heading, texts);
    if (tally.rows() == 0) {
        html += QStringLiteral("<p><b>") + texts(Label::kNoRecords).toHtmlEscaped() +
                QStringLiteral("</b></p>\n");
    }
    html += Section(texts(Label::kTotals), TotalsTable(tally, texts));
    // The charts come first yield, then one per bench, then run times.
    html += Section(texts(Label::kFirstPassYield),
                    Figure(charts.front(), 900) + BenchTable(tally, texts));
    QString hours;
    for (std::size_t i = 1; i + 1 < charts.size(); ++i) hours += Figure(charts[i], 900);
    html += Section(texts(Label::kUnitsPerHour), hours);
    html +=
        Section(texts(Label::kRunTimes), Figure(charts.back(), 900) + RunTimeTable(tally, texts));
    html += Section(texts(Label::kSlowest), SlowestTable(tally, texts));
    html += Section(texts(Label::kFailures), FailureTables(tally, texts));
    html += Section(texts(Label::kRepeats), RepeatTable(tally, texts));
    html += Section(texts(Label::kSkipped), SkippedTable(tally, texts));
    return html + QStringLiteral("</body>\n</html>\n");
}

}  // namespace kx::report
