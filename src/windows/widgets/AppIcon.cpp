/*
 * Paints the icon in code on a grid of 64 by 64 units, once for each of seven sizes, and gathers
 * the pixmaps in one QIcon. Since it makes QPixmaps, the GUI application object must exist before
 * the call.
 */
#include "windows/widgets/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are grid units: at size 16 the factor is 0.25, so the 60-unit tile is
    // 15 pixels wide. Later shapes cover earlier ones, so the drawing order matters.
    p.scale(size / 64.0, size / 64.0);
    // Blue tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 78, 152));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    // Two identical sheets, one behind the other.
    auto sheet = [&](qreal x, qreal y, const QColor& fill) {
        // A 26 by 34 sheet with its top right corner cut off.
        QPainterPath path;
        path.moveTo(x, y);
        path.lineTo(x + 18, y);
        path.lineTo(x + 26, y + 8);
        path.lineTo(x + 26, y + 34);
        path.lineTo(x, y + 34);
        path.closeSubpath();
        p.setPen(QPen(QColor(0, 40, 90), 1.5));
        p.setBrush(fill);
        p.drawPath(path);
        p.setPen(QPen(QColor(0, 78, 152), 2));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(x + 5, y + 14 + i * 6), QPointF(x + 21, y + 14 + i * 6));
    };
    sheet(12, 10, QColor(200, 220, 240));
    sheet(24, 20, Qt::white);
    // The match mark.
    p.setPen(QPen(QColor(255, 196, 0), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(10, 44);
    tick.lineTo(17, 51);
    tick.lineTo(29, 37);
    p.drawPath(tick);
    return pixmap;
}

} // namespace

QIcon QuelvoIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Draw(size));
    return icon;
}
