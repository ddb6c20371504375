#include "report/charts.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>

#include "report/chart_render.h"

namespace kx::report {
namespace {

const QColor kOutcomeColours[kOutcomes] = {QColor(0x2e, 0x7d, 0x32), QColor(0xc6, 0x28, 0x28),
                                           QColor(0x9e, 0x9e, 0x9e)};
const QColor kYieldColour(0x15, 0x65, 0xc0);
const QSize kWide(900, 340);
const QSize kSmall(900, 300);

// Qt Charts shows its titles and labels as rich text: a bench's name from the
// records is escaped to show as it is.
QString LabelText(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

std::unique_ptr<QChart> NewChart(const QString& title, const Texts& texts) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(title);
    chart->setLocale(texts.locale());
    chart->setLocalizeNumbers(true);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

// A count axis from 0 in four whole steps of 1, 2 or 5 times a power of ten.
QValueAxis* CountAxis(std::uint64_t highest, const QString& title) {
    std::uint64_t step = 1;
    for (std::uint64_t power = 1; step * 4 < highest; power *= 10) {
        for (const std::uint64_t mantissa : {1, 2, 5}) {
            step = mantissa * power;
            if (step * 4 >= highest) break;
        }
    }
    auto* axis = new QValueAxis;
    axis->setRange(0, static_cast<double>(step * 4));
    axis->setTickCount(5);
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setTitleText(title);
    return axis;
}

// Stacked PASS, FAIL and incomplete bars over the categories.
std::unique_ptr<QChart> OutcomeBars(const QString& title, const QStringList& categories,
                                    const std::vector<OutcomeCounts>& counts, const QString& across,
                                    const Texts& texts) {
    auto chart = NewChart(title, texts);
    auto* series = new QStackedBarSeries;
    std::uint64_t highest = 0;
    for (std::size_t outcome = 0; outcome < kOutcomes; ++outcome) {
        auto* set = new QBarSet(texts.Outcome(static_cast<Outcome>(outcome)));
        set->setColor(kOutcomeColours[outcome]);
        set->setBorderColor(kOutcomeColours[outcome]);
        for (const OutcomeCounts& at : counts) set->append(static_cast<double>(at[outcome]));
        series->append(set);
    }
    for (const OutcomeCounts& at : counts) highest = std::max(highest, at[0] + at[1] + at[2]);
    series->setBarWidth(0.8);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setTitleText(across);
    QFont small = x->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x->setLabelsFont(small);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    QValueAxis* y = CountAxis(highest, texts(Label::kUnitCount));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

// The benches charted one by one: the kChartedBenches busiest, by name; the
// rest are added to others.
struct ChartedBenches {
    std::vector<BenchFigures> named;
    BenchFigures others;
    std::size_t folded = 0;  // benches counted by name but charted among the others
    bool unnamed = false;    // the tally counted some benches together from the start
};

ChartedBenches Busiest(const Tally& tally) {
    ChartedBenches charted{tally.Benches(), tally.OtherBenches(), 0,
                           tally.OtherBenches().rows() > 0};
    std::vector<BenchFigures>& named = charted.named;
    if (named.size() > kChartedBenches) {
        std::stable_sort(named.begin(), named.end(),
                         [](const auto& a, const auto& b) { return a.rows() > b.rows(); });
        for (std::size_t i = kChartedBenches; i < named.size(); ++i) charted.others.Add(named[i]);
        charted.folded = named.size() - kChartedBenches;
        named.resize(kChartedBenches);
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    return charted;
}

// "Other benches (988)": how many benches the others hold; "988+" when
// some were counted together from the start, without their names.
QString OthersName(const ChartedBenches& charted, const Texts& texts) {
    if (charted.folded == 0) return texts(Label::kOtherBenches);
    return texts(Label::kOtherBenches) + QStringLiteral(" (") + texts.Number(charted.folded) +
           (charted.unnamed ? QStringLiteral("+)") : QStringLiteral(")"));
}

std::unique_ptr<QChart> YieldChart(const ChartedBenches& charted, const Tally& tally,
                                   const Texts& texts) {
    auto chart = NewChart(texts(Label::kFirstPassYield), texts);
    auto* set = new QBarSet(texts(Label::kFirstPassYield));
    set->setColor(kYieldColour);
    set->setBorderColor(kYieldColour);
    QStringList categories;
    const auto add = [&](const QString& name, std::uint64_t part, std::uint64_t whole) {
        categories << name;
        const double yield =
            whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
        set->append(std::round(yield * 10.0) / 10.0);
    };
    for (const BenchFigures& bench : charted.named) {
        add(LabelText(bench.name), bench.first_pass, bench.units);
    }
    if (charted.others.rows() > 0) {
        add(OthersName(charted, texts).toHtmlEscaped(), charted.others.first_pass,
            charted.others.units);
    }
    add(texts(Label::kLine), tally.first_pass(), tally.units());
    auto* series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    chart->addSeries(series);
    chart->legend()->hide();
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setRange(0, 100);
    y->setTickCount(6);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(texts(Label::kYieldAxis));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

QString ShortDuration(std::int64_t seconds) {
    if (seconds < 3600) {
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QString::fromStdString(DurationText(seconds));
}

}  // namespace

std::vector<RenderedChart> MakeCharts(const Tally& tally, const Texts& texts, bool png) {
    std::vector<RenderedChart> charts;
    const ChartedBenches charted = Busiest(tally);
    charts.push_back(Render(YieldChart(charted, tally, texts), kWide, QStringLiteral("yield"),
                            texts(Label::kFirstPassYield), png));
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour)
        hours << QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    const auto hour_chart = [&](const BenchFigures& bench, const QString& name,
                                const QString& label) {
        const QString title = texts(Label::kUnitsPerHour) + QStringLiteral(" · ") + label;
        const std::vector<OutcomeCounts> counts(bench.by_hour.begin(), bench.by_hour.end());
        charts.push_back(Render(OutcomeBars(title, hours, counts, texts(Label::kHour), texts),
                                kSmall, name, title, png));
    };
    for (std::size_t i = 0; i < charted.named.size(); ++i) {
        hour_chart(charted.named[i], QStringLiteral("hours-%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                   LabelText(charted.named[i].name));
    }
    if (charted.others.rows() > 0) {
        hour_chart(charted.others, QStringLiteral("hours-others"),
                   OthersName(charted, texts).toHtmlEscaped());
    }
    QStringList bin_names;
    std::vector<OutcomeCounts> bin_counts;
    for (const RunTimeBin& bin : tally.RunTimeBins(20)) {
        bin_names << ShortDuration(bin.from);
        bin_counts.push_back(bin.counts);
    }
    charts.push_back(Render(
        OutcomeBars(texts(Label::kRunTimes), bin_names, bin_counts, texts(Label::kRunTime), texts),
        kWide, QStringLiteral("run-times"), texts(Label::kRunTimes), png));
    return charts;
}

}  // namespace kx::report
