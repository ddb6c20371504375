#include "console/status_bar.h"

#include <qdrawutil.h>

#include <QPaintEvent>
#include <algorithm>
#include <stdexcept>

namespace kx {
namespace {

// Space between the bar's edge and the panels, and between two panels.
constexpr int kBorder = 2;

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void TStatusBar::AddPanel(int width, const QString& text) {
    panels_.push_back(TStatusPanel{PanelCount(), width, text});
    update();
}

const TStatusPanel& TStatusBar::Panel(int index) const {
    return panels_.at(static_cast<std::size_t>(index));
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    panels_.at(static_cast<std::size_t>(index)).Text = text;
    update(PanelRect(index).adjusted(-kBorder, -kBorder, kBorder, kBorder));
}

QRect TStatusBar::PanelRect(int index) const {
    if (index < 0 || index >= PanelCount()) throw std::out_of_range("no such status panel");
    int left = 0;
    for (int i = 0; i < index; ++i) left += panels_[static_cast<std::size_t>(i)].Width;
    int right = left + panels_[static_cast<std::size_t>(index)].Width;
    if (index == PanelCount() - 1) right = std::max(right, width());
    const QRect outer(left, kBorder, right - left - kBorder, height() - kBorder);
    return outer.adjusted(1, 1, -1, -1);
}

void TStatusBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const TStatusPanel& panel : panels_) {
        const QRect inner = PanelRect(panel.Index);
        if (!event->rect().intersects(inner.adjusted(-1, -1, 1, 1))) continue;
        qDrawShadePanel(&painter, inner.adjusted(-1, -1, 1, 1), palette(), true, 1);
        if (OnDrawPanel) {
            painter.save();
            painter.setFont(font());
            painter.setPen(palette().color(QPalette::WindowText));
            painter.setBrush(palette().button());
            OnDrawPanel(this, painter, panel, inner);
            painter.restore();
        }
    }
}

}  // namespace kx
