#include "report/page_sections.h"

#include <initializer_list>

namespace kx::report {
namespace {

// The texts a ranked table shows by themselves; the rest share a row.
constexpr std::size_t kShownTexts = 12;

QString Cell(const QString& html, bool number = false) {
    return number ? QStringLiteral("<td class=\"n\">") + html + QStringLiteral("</td>")
                  : QStringLiteral("<td>") + html + QStringLiteral("</td>");
}

QString HeadRow(const Texts& texts, std::initializer_list<Label> labels) {
    QString row = QStringLiteral("<tr>");
    for (const Label label : labels)
        row += QStringLiteral("<th>") + texts(label).toHtmlEscaped() + QStringLiteral("</th>");
    return row + QStringLiteral("</tr>\n");
}

QString Table(const QString& rows) {
    return QStringLiteral("<table>\n") + rows + QStringLiteral("</table>\n");
}

QString Time(WallSeconds wall) {
    return QString::fromStdString(WallText(wall));
}

QString OutcomeCell(Outcome outcome, const Texts& texts) {
    static const char* const kClasses[kOutcomes] = {"pass", "fail", "inc"};
    return QStringLiteral("<td class=\"%1\">%2</td>")
        .arg(QLatin1String(kClasses[static_cast<std::size_t>(outcome)]), texts.Outcome(outcome));
}

QString UnitCells(const ListedUnit& unit, const Texts& texts) {
    return Cell(Escaped(unit.bench)) + Cell(Time(unit.start)) + Cell(Time(unit.end)) +
           Cell(unit.run_seconds < 0 ? QString()
                                     : QString::fromStdString(DurationText(unit.run_seconds)),
                true) +
           Cell(Escaped(unit.wan_mac)) + Cell(Escaped(unit.serial_number)) +
           OutcomeCell(unit.outcome, texts);
}

QString Shown(std::size_t shown, std::uint64_t total, const Texts& texts) {
    if (shown >= total) return {};
    return QStringLiteral("<p class=\"note\">") + texts.Shown(shown, total).toHtmlEscaped() +
           QStringLiteral("</p>\n");
}

}  // namespace

QString Escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                QStringLiteral("<br>"));
}

QString TotalsTable(const Tally& tally, const Texts& texts) {
    const OutcomeCounts outcomes = tally.outcomes();
    const std::pair<Label, QString> rows[] = {
        {Label::kRows, texts.Number(tally.rows())},
        {Label::kPass, texts.Number(outcomes[0])},
        {Label::kUnacceptedPasses, texts.Number(tally.unaccepted_passes())},
        {Label::kFail, texts.Number(outcomes[1])},
        {Label::kIncomplete, texts.Number(outcomes[2])},
        {Label::kUnits, texts.Number(tally.units())},
        {Label::kFirstPassYield, texts.Percent(tally.first_pass(), tally.units())},
        {Label::kUnscanned, texts.Number(tally.unscanned())},
        {Label::kBenches, texts.Number(tally.Benches().size()) +
                              (tally.OtherBenches().rows() > 0 ? QStringLiteral("+") : QString())},
        {Label::kDayCount, texts.Number(tally.days())},
        {Label::kFiles, texts.Number(tally.files())},
        {Label::kSkippedRows, texts.Number(tally.skipped_rows())},
    };
    QString html;
    for (const auto& [label, value] : rows) {
        html += QStringLiteral("<tr><th>") + texts(label).toHtmlEscaped() +
                QStringLiteral("</th>") + Cell(value, true) + QStringLiteral("</tr>\n");
    }
    return Table(html);
}

QString BenchTable(const Tally& tally, const Texts& texts) {
    QString html =
        HeadRow(texts, {Label::kBench, Label::kRows, Label::kPass, Label::kFail, Label::kIncomplete,
                        Label::kFirstRunUnits, Label::kFirstPassYield});
    const auto row = [&](const QString& name, const OutcomeCounts& counts, std::uint64_t units,
                         std::uint64_t first_pass) {
        html += QStringLiteral("<tr>") + Cell(name) +
                Cell(texts.Number(counts[0] + counts[1] + counts[2]), true) +
                Cell(texts.Number(counts[0]), true) + Cell(texts.Number(counts[1]), true) +
                Cell(texts.Number(counts[2]), true) + Cell(texts.Number(units), true) +
                Cell(texts.Percent(first_pass, units), true) + QStringLiteral("</tr>\n");
    };
    for (const BenchFigures& bench : tally.Benches()) {
        row(Escaped(bench.name), bench.outcomes, bench.units, bench.first_pass);
        // A bench of fixtures: each fixture's units under it.
        for (const FixtureFigures& fixture : bench.fixtures) {
            if (fixture.rows() == 0 && fixture.units == 0) continue;  // none without a fixture
            const QString prefix = texts(Label::kFixture).toHtmlEscaped() + QStringLiteral(" ");
            const QString name = fixture.others ? texts(Label::kOtherFixtures).toHtmlEscaped()
                                 : fixture.name.empty() ? texts(Label::kNoFixture).toHtmlEscaped()
                                                        : prefix + Escaped(fixture.name);
            row(QStringLiteral("<span class=\"fixture\">") + name + QStringLiteral("</span>"),
                fixture.outcomes, fixture.units, fixture.first_pass);
        }
    }
    const BenchFigures others = tally.OtherBenches();
    if (others.rows() > 0) {
        row(texts(Label::kOtherBenches).toHtmlEscaped(), others.outcomes, others.units,
            others.first_pass);
    }
    row(QStringLiteral("<b>") + texts(Label::kLine).toHtmlEscaped() + QStringLiteral("</b>"),
        tally.outcomes(), tally.units(), tally.first_pass());
    return Table(html);
}

QString RunTimeTable(const Tally& tally, const Texts& texts) {
    const auto duration = [&](std::int64_t seconds) {
        return tally.timed() == 0 ? QStringLiteral("–")
                                  : QString::fromStdString(DurationText(seconds));
    };
    const std::pair<Label, QString> rows[] = {
        {Label::kTimed, texts.Number(tally.timed())},
        {Label::kMedian, duration(tally.RunTimePercentile(50))},
        {Label::kP90, duration(tally.RunTimePercentile(90))},
        {Label::kP99, duration(tally.RunTimePercentile(99))},
        {Label::kLongest, duration(tally.longest())},
    };
    QString html;
    for (const auto& [label, value] : rows) {
        html += QStringLiteral("<tr><th>") + texts(label).toHtmlEscaped() +
                QStringLiteral("</th>") + Cell(value, true) + QStringLiteral("</tr>\n");
    }
    return Table(html);
}

QString SlowestTable(const Tally& tally, const Texts& texts) {
    QString html = HeadRow(texts, {Label::kBench, Label::kStart, Label::kEnd, Label::kRunTime,
                                   Label::kWanMac, Label::kSerialNumber, Label::kOutcome});
    for (const ListedUnit& unit : tally.Slowest()) {
        html += QStringLiteral("<tr>") + UnitCells(unit, texts) + QStringLiteral("</tr>\n");
    }
    return Table(html);
}

QString FailureTables(const Tally& tally, const Texts& texts) {
    QString ended = HeadRow(texts, {Label::kEndedBy, Label::kCount});
    std::uint64_t shown = 0;
    for (const auto& [cause, count] : tally.ended_by().Top(kShownTexts)) {
        ended += QStringLiteral("<tr>") + Cell(Escaped(cause)) + Cell(texts.Number(count), true) +
                 QStringLiteral("</tr>\n");
        shown += count;
    }
    if (tally.ended_by().total() > shown) {
        ended += QStringLiteral("<tr>") + Cell(texts(Label::kOthers).toHtmlEscaped()) +
                 Cell(texts.Number(tally.ended_by().total() - shown), true) +
                 QStringLiteral("</tr>\n");
    }
    QString errors = HeadRow(texts, {Label::kTopErrors, Label::kCount});
    for (const auto& [text, count] : tally.TopErrors(10)) {
        errors += QStringLiteral("<tr>") + Cell(Escaped(text)) + Cell(texts.Number(count), true) +
                  QStringLiteral("</tr>\n");
    }
    if (tally.other_errors() != 0) {
        errors += QStringLiteral("<tr>") + Cell(texts(Label::kOtherErrors).toHtmlEscaped()) +
                  Cell(texts.Number(tally.other_errors()), true) + QStringLiteral("</tr>\n");
    }
    const std::vector<ListedUnit> failures = tally.Failures();
    QString units =
        HeadRow(texts, {Label::kBench, Label::kStart, Label::kEnd, Label::kRunTime, Label::kWanMac,
                        Label::kSerialNumber, Label::kOutcome, Label::kEndedBy, Label::kErrors});
    for (const ListedUnit& unit : failures) {
        units += QStringLiteral("<tr>") + UnitCells(unit, texts) + Cell(Escaped(unit.ended_by)) +
                 QStringLiteral("<td class=\"err\">") + Escaped(unit.errors) +
                 QStringLiteral("</td></tr>\n");
    }
    return QStringLiteral("<div class=\"pair\">") + Table(ended) + Table(errors) +
           QStringLiteral("</div>\n") + Shown(failures.size(), tally.failures(), texts) +
           Table(units);
}

QString RepeatTable(const Tally& tally, const Texts& texts) {
    QString html = HeadRow(texts, {Label::kIdentity, Label::kSightings});
    const std::vector<RepeatedIdentity> repeats = tally.Repeats();
    for (const RepeatedIdentity& repeat : repeats) {
        const Label kind =
            repeat.kind == IdentityKind::kWanMac ? Label::kWanMac : Label::kSerialNumber;
        QString seen;
        for (const Sighting& sighting : repeat.sightings) {
            seen += Escaped(sighting.bench) + QStringLiteral(" · ") + Time(sighting.start) +
                    QStringLiteral(" · ") + texts.Outcome(sighting.outcome) +
                    (sighting.unaccepted ? QStringLiteral(" ") + texts(Label::kNotAccepted)
                                         : QString()) +
                    QStringLiteral("<br>");
        }
        if (repeat.more != 0)
            seen += QStringLiteral("+ %1 %2").arg(texts.Number(repeat.more), texts(Label::kMore));
        html += QStringLiteral("<tr>") +
                Cell(texts(kind).toHtmlEscaped() + QStringLiteral(" ") + Escaped(repeat.identity)) +
                Cell(seen) + QStringLiteral("</tr>\n");
    }
    const std::uint64_t total =
        tally.repeated(IdentityKind::kWanMac) + tally.repeated(IdentityKind::kSerialNumber);
    return Shown(repeats.size(), total, texts) + Table(html);
}

QString SkippedTable(const Tally& tally, const Texts& texts) {
    QString counts = HeadRow(texts, {Label::kReason, Label::kCount});
    for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
        if (tally.skips()[reason] == 0) continue;
        counts += QStringLiteral("<tr>") +
                  Cell(texts.Reason(static_cast<SkipReason>(reason)).toHtmlEscaped()) +
                  Cell(texts.Number(tally.skips()[reason]), true) + QStringLiteral("</tr>\n");
    }
    QString rows = HeadRow(texts, {Label::kWhere, Label::kReason});
    for (const Skipped& skipped : tally.skipped()) {
        QString reason = texts.Reason(skipped.reason).toHtmlEscaped();
        if (!skipped.detail.empty())
            reason +=
                QStringLiteral(": <code>") + Escaped(skipped.detail) + QStringLiteral("</code>");
        rows += QStringLiteral("<tr>") + Cell(Escaped(skipped.where)) + Cell(reason) +
                QStringLiteral("</tr>\n");
    }
    return Table(counts) + Shown(tally.skipped().size(), tally.skipped_rows(), texts) + Table(rows);
}

}  // namespace kx::report
