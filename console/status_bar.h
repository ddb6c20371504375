// TStatusBar: a status bar of fixed-width panels whose texts are drawn by the
// owner through OnDrawPanel, with the painter already set to the bar's font
// and clipped to nothing. The bar paints the background and the panel bevels;
// the last panel reaches to the bar's right edge.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace kx {

struct TStatusPanel {
    int Index = 0;
    int Width = 0;
    QString Text;
};

class TStatusBar : public QWidget {
    Q_OBJECT
  public:
    using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, QPainter& canvas,
                                               const TStatusPanel& Panel, const QRect& Rect)>;

    explicit TStatusBar(QWidget* parent = nullptr);

    void AddPanel(int width, const QString& text);
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    const TStatusPanel& Panel(int index) const;
    // Replaces a panel's text and redraws that panel.
    void SetPanelText(int index, const QString& text);
    // The rectangle inside the panel's bevel, in the bar's coordinates.
    QRect PanelRect(int index) const;

    TDrawPanelEvent OnDrawPanel;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<TStatusPanel> panels_;
};

}  // namespace kx
