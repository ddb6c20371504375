#include "report/texts.h"

#include <array>
#include <utility>

namespace kx::report {
namespace {

using Pair = std::pair<const char*, const char*>;  // English, Chinese

constexpr std::array<Pair, static_cast<std::size_t>(Label::kLabelCount)> kLabels = {{
    {"Line report", "产线报表"},
    {"Days", "日期"},
    {"Records", "记录来源"},
    {"Benches asked for", "所选工位"},
    {"Made", "生成时间"},
    {"Totals", "合计"},
    {"Runs", "测试次数"},
    {"Units (serial numbers)", "产品数（序列号）"},
    {"PASS", "PASS"},
    {"FAIL", "FAIL"},
    {"incomplete", "未完成"},
    {"Runs without a serial number", "无序列号的测试"},
    {"Benches", "工位数"},
    {"Days with runs", "有记录的天数"},
    {"Files read", "读取的文件"},
    {"Rows skipped", "跳过的行"},
    {"First-pass yield", "一次通过率"},
    {"Line", "整线"},
    {"Bench", "工位"},
    {"Units per hour", "每小时产量"},
    {"Hour", "小时"},
    {"Units", "数量"},
    {"First-pass yield (%)", "一次通过率 (%)"},
    {"Run times", "测试时长"},
    {"Run time", "测试时长"},
    {"Runs with a run time", "有时长的测试"},
    {"Median", "中位数"},
    {"90th percentile", "90% 分位"},
    {"99th percentile", "99% 分位"},
    {"Longest", "最长"},
    {"Slowest units", "最慢的产品"},
    {"FAIL and incomplete units", "FAIL 及未完成的产品"},
    {"Start", "开始"},
    {"End", "结束"},
    {"WAN MAC", "WAN MAC"},
    {"Serial number", "序列号"},
    {"Outcome", "结果"},
    {"Ended by", "结束方式"},
    {"Errors", "错误信息"},
    {"Most frequent errors", "最常见的错误"},
    {"Count", "次数"},
    {"Other error texts", "其他错误信息"},
    {"Identities seen more than once", "重复出现的标识"},
    {"Identity", "标识"},
    {"Seen", "出现记录"},
    {"more", "更多"},
    {"Skipped", "跳过的内容"},
    {"Where", "位置"},
    {"Why", "原因"},
    {"No records in these days.", "所选日期内没有记录。"},
    {"shown", "已显示"},
    {"none", "无"},
    {"Units first run here", "首次在此测试的产品"},
    {"PASS without an accepted identity", "标识未经确认的 PASS"},
    {"(identity not accepted)", "（标识未经确认）"},
    {"Other benches", "其他工位"},
    {"Others", "其他"},
    {"Fixture", "工装"},
    {"no fixture", "无工装"},
    {"Other fixtures", "其他工装"},
}};

constexpr std::array<Pair, kSkipReasons> kReasons = {{
    {"file cannot be read", "文件无法读取"},
    {"header lacks a column", "表头缺少列"},
    {"row cut short (fields)", "行不完整（字段数）"},
    {"quoted field never closed", "引号未闭合"},
    {"start is not a time", "开始时间无效"},
    {"end is not a time", "结束时间无效"},
    {"unknown outcome", "未知结果"},
    {"run time unreadable", "测试时长无效"},
    {"ends outside the days asked for", "结束日期不在所选范围内"},
    {"row longer than 64 KiB", "行超过 64 KiB"},
}};

QString Pick(const Pair& pair, bool chinese) {
    return QString::fromUtf8(chinese ? pair.second : pair.first);
}

}  // namespace

Texts::Texts(const QLocale& locale)
    : locale_(locale), chinese_(locale.language() == QLocale::Chinese) {}

QString Texts::operator()(Label label) const {
    return Pick(kLabels[static_cast<std::size_t>(label)], chinese_);
}

QString Texts::Outcome(kx::report::Outcome outcome) const {
    switch (outcome) {
        case Outcome::kPass:
            return (*this)(Label::kPass);
        case Outcome::kFail:
            return (*this)(Label::kFail);
        case Outcome::kIncomplete:
            break;
    }
    return (*this)(Label::kIncomplete);
}

QString Texts::Reason(SkipReason reason) const {
    return Pick(kReasons[static_cast<std::size_t>(reason)], chinese_);
}

QString Texts::Number(std::uint64_t value) const {
    return locale_.toString(static_cast<qulonglong>(value));
}

QString Texts::Percent(std::uint64_t part, std::uint64_t whole) const {
    if (whole == 0) return QStringLiteral("–");
    return locale_.toString(100.0 * static_cast<double>(part) / static_cast<double>(whole), 'f',
                            1) +
           QStringLiteral(" %");
}

QString Texts::Shown(std::uint64_t shown, std::uint64_t total) const {
    if (chinese_) {
        return QStringLiteral("共 %1 项，已显示 %2 项").arg(Number(total), Number(shown));
    }
    return QStringLiteral("%1 of %2 shown").arg(Number(shown), Number(total));
}

}  // namespace kx::report
