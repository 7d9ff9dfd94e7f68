#pragma once
#include <QStringList>
#include <QTimer>
#include <QWidget>

// A panel that holds ordinary child widgets while idle and, when active,
// hides them and scrolls its lines of text upward, centred, one pixel per
// tick of a 30 ms timer. The scroll runs once: it ends by itself when the
// last line has left the top, and the children show again.
class CreditsPanel : public QWidget {
    Q_OBJECT
public:
    explicit CreditsPanel(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines) { lines_ = lines; }
    QStringList Lines() const { return lines_; }
    void SetActive(bool on);
    bool Active() const { return active_; }
    // How far the text has moved up, in pixels, since the scroll began.
    int Offset() const { return offset_; }
    // One step of the scroll (the timer calls it).
    void Tick();
    int Interval() const { return timer_.interval(); }

    static constexpr int kIntervalMs = 30;

signals:
    void ActiveChanged(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int LineHeight() const;
    QStringList ScrollLines() const;

    QStringList lines_;
    QTimer timer_;
    bool active_ = false;
    int offset_ = 0;
    QList<QWidget*> hidden_;
};
