// The page's words, in English or Simplified Chinese as the locale asks, and
// its numbers written the locale's way.
#pragma once

#include <QLocale>
#include <QString>

#include "report/record_source.h"

namespace kx::report {

enum class Label {
    kTitle,
    kDays,
    kSource,
    kBenchFilter,
    kMade,
    kTotals,
    kRows,
    kUnits,
    kPass,
    kFail,
    kIncomplete,
    kUnscanned,
    kBenches,
    kDayCount,
    kFiles,
    kSkippedRows,
    kFirstPassYield,
    kLine,
    kBench,
    kUnitsPerHour,
    kHour,
    kUnitCount,
    kYieldAxis,
    kRunTimes,
    kRunTime,
    kTimed,
    kMedian,
    kP90,
    kP99,
    kLongest,
    kSlowest,
    kFailures,
    kStart,
    kEnd,
    kWanMac,
    kSerialNumber,
    kOutcome,
    kEndedBy,
    kErrors,
    kTopErrors,
    kCount,
    kOtherErrors,
    kRepeats,
    kIdentity,
    kSightings,
    kMore,
    kSkipped,
    kWhere,
    kReason,
    kNoRecords,
    kShown,
    kNone,
    kFirstRunUnits,
    kUnacceptedPasses,
    kNotAccepted,
    kOtherBenches,
    kOthers,
    kFixture,
    kNoFixture,
    kOtherFixtures,
    kLabelCount  // the number of labels
};

class Texts {
  public:
    // Chinese for a Chinese locale, English otherwise.
    explicit Texts(const QLocale& locale);

    bool chinese() const { return chinese_; }
    const QLocale& locale() const { return locale_; }
    QString operator()(Label label) const;
    QString Outcome(kx::report::Outcome outcome) const;
    QString Reason(SkipReason reason) const;
    QString Number(std::uint64_t value) const;
    // "97.5 %"; "–" when there is nothing to divide.
    QString Percent(std::uint64_t part, std::uint64_t whole) const;
    // "n shown of m" under a bounded list.
    QString Shown(std::uint64_t shown, std::uint64_t total) const;

  private:
    QLocale locale_;
    bool chinese_;
};

}  // namespace kx::report
