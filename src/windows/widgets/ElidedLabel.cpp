/*
 * Draws a label's text shortened in the middle, measured anew at each paint.
 */
#include "windows/widgets/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

QString ElidedLabel::ShownText() const {
    // Margin and indent are taken off both sides; a negative indent, QLabel's default, counts as
    // 0.
    const int room = contentsRect().width() - 2 * std::max(0, margin()) - 2 * std::max(0, indent());
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}
