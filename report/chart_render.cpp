#include "report/chart_render.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgGenerator>

namespace kx::report {

RenderedChart Render(std::unique_ptr<QChart> chart, QSize size, const QString& name,
                     const QString& title, bool png) {
    QGraphicsScene scene;
    const QRectF area(QPointF(0, 0), size);
    QChart* drawn = chart.release();
    scene.addItem(drawn);  // the scene owns it now
    drawn->setGeometry(area);
    scene.setSceneRect(area);
    // The chart lays itself out on posted events; the axes size their labels
    // on a second pass.
    QCoreApplication::processEvents();
    drawn->setGeometry(area.adjusted(0, 0, 0, -1));
    QCoreApplication::processEvents();
    drawn->setGeometry(area);
    QCoreApplication::processEvents();

    RenderedChart rendered{name, title, {}, {}};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    // The chart laid its texts out for the screen: the same size on the page.
    generator.setResolution(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
    generator.setTitle(title);  // escaped already: the generator writes it as it is
    {
        QPainter painter(&generator);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    const QString svg = QString::fromUtf8(buffer.data());
    // The page holds the element itself, without the XML declaration, and
    // several charts: each one's gradients get ids of their own.
    const qsizetype element = svg.indexOf(QStringLiteral("<svg"));
    rendered.svg = element < 0 ? QString() : svg.mid(element);
    rendered.svg.replace(QStringLiteral("id=\"gradient"),
                         QStringLiteral("id=\"%1-gradient").arg(name));
    rendered.svg.replace(QStringLiteral("url(#gradient"),
                         QStringLiteral("url(#%1-gradient").arg(name));
    if (png) {
        rendered.png = QImage(size, QImage::Format_RGB32);
        rendered.png.fill(Qt::white);
        QPainter painter(&rendered.png);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    return rendered;
}

}  // namespace kx::report
