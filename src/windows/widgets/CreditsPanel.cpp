#include "windows/widgets/CreditsPanel.h"

#include <QFontMetrics>
#include <QPainter>

CreditsPanel::CreditsPanel(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &CreditsPanel::Tick);
}

QStringList CreditsPanel::ScrollLines() const {
    // Leading empty lines only delay the first text; skip them.
    QStringList out = lines_;
    while (!out.isEmpty() && out.front().trimmed().isEmpty())
        out.removeFirst();
    return out;
}

int CreditsPanel::LineHeight() const {
    return QFontMetrics(font()).height();
}

void CreditsPanel::SetActive(bool on) {
    if (on == active_)
        return;
    active_ = on;
    offset_ = 0;
    if (on) {
        hidden_.clear();
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isHidden()) {
                child->hide();
                hidden_ << child;
            }
        timer_.start();
    } else {
        timer_.stop();
        for (QWidget* child : hidden_)
            child->show();
        hidden_.clear();
    }
    update();
    emit ActiveChanged(on);
}

void CreditsPanel::Tick() {
    if (!active_)
        return;
    ++offset_;
    // The first line starts just below the lower edge; the scroll is over
    // when the last line's bottom has passed the top edge.
    const int travel = height() + static_cast<int>(ScrollLines().size()) * LineHeight();
    if (offset_ >= travel) {
        SetActive(false);
        return;
    }
    update();
}

void CreditsPanel::paintEvent(QPaintEvent*) {
    if (!active_)
        return;
    QPainter painter(this);
    painter.setFont(font());
    const int lineHeight = LineHeight();
    int y = height() - offset_;
    const QColor text = palette().color(QPalette::WindowText);
    for (const QString& line : ScrollLines()) {
        const QRect box(0, y, width(), lineHeight);
        if (box.bottom() >= 0 && box.top() < height()) {
            // Lowered text: a light edge below and right of the letters.
            painter.setPen(palette().color(QPalette::Light));
            painter.drawText(box.translated(1, 1), Qt::AlignHCenter | Qt::AlignVCenter, line);
            painter.setPen(text);
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, line);
        }
        y += lineHeight;
    }
}
