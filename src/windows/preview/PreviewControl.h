#pragma once
#include "windows/preview/PageDevice.h"
#include "windows/preview/PageProducers.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <functional>

class QPagedPaintDevice;

enum class PreviewScaleMode {
    FullPage = 0,
    PageWidth = 1,
    UseScale = 2,
    AutoScale = 3,
    ColsAndRows = 4
};

// The page preview control: keeps recorded pages, lays them out in a grid
// of pages on the screen by one of five scale modes, and prints them.
// Pages are recorded for the whole physical page of the reference device and
// replayed at any size.
class TJvPreviewControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TJvPreviewControl(QWidget* parent = nullptr);

    // -- pages
    void Clear();
    // Clears and adds the producer's pages; a producer with nothing to give
    // leaves the pages that were there. False when the producer had more
    // pages than MaxPages(): the first MaxPages() are kept.
    bool Build(PageProducer& producer);
    // The most pages one build keeps, so that a runaway source cannot
    // exhaust memory (20000 unless set).
    int MaxPages() const { return maxPages_; }
    void SetMaxPages(int pages) { maxPages_ = pages > 0 ? pages : 1; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // Draws page `index` in device pixels of the reference device's page.
    void DrawPage(int index, QPainter& painter) const { pages_.at(index)(painter); }
    // Page `index` as an image of the given size.
    QImage PageImage(int index, const QSize& size) const;

    // -- options; setters keep each value in range and lay out again
    int Cols() const { return cols_; }
    void SetCols(int value);
    int Rows() const { return rows_; }
    void SetRows(int value);
    int Scale() const { return scale_; }
    void SetScale(int value);
    PreviewScaleMode ScaleMode() const { return mode_; }
    void SetScaleMode(PreviewScaleMode mode);
    // Reading a spacing back gives the spacing in effect: at least the
    // shadow's size, so that shadows never touch the next page.
    int VertSpacing() const;
    void SetVertSpacing(int value);
    int HorzSpacing() const;
    void SetHorzSpacing(int value);
    bool DrawMargins() const { return drawMargins_; }
    void SetDrawMargins(bool on);
    int Shadow() const { return shadow_; }
    void SetShadow(int value);

    // -- the reference device
    const PageDevice& Device() const { return device_; }
    void SetDevice(const PageDevice& device);
    void SetMargins(const QMargins& margins);

    // -- layout updates: nested; the layout and its change event follow the
    // last release
    void BeginUpdate();
    void EndUpdate();

    // -- the grid
    void ScrollToRow(int row);
    int TopRow() const;
    int ColsShown() const { return colsShown_; }
    int RowsVisible() const { return rowsVisible_; }
    int RowCount() const;

    // Prints pages first..last (0-based, clamped to the pages there are) on
    // the device, each page scaled to the device's page with its
    // proportions kept. Collated: the range once per copy; uncollated: each
    // page `copies` times. Nothing is printed without pages. The painter
    // must cover the whole page (a printer set to full page). Returns the
    // number of sheets sent, or -1 when the device refused to start.
    int Print(QPagedPaintDevice& device, int first, int last, int copies, bool collate);

    // Asked for the text shown beside the scroll bar while it is dragged.
    std::function<QString()> OnScrollHint;

signals:
    void Changed();
    void AfterScroll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Relayout();
    void LayoutNow();
    QSizeF PageSizeAt100() const;
    QRect PageRectOnScreen(int index) const;
    const QPixmap& Rendered(int index, const QSize& size);
    void ShowScrollHint();

    QList<PageDrawing> pages_;
    int maxPages_ = 20000;
    PageDevice device_ = PageDevice::BuiltIn();
    int cols_ = 1;
    int rows_ = 1;
    int scale_ = 100;
    PreviewScaleMode mode_ = PreviewScaleMode::FullPage;
    int vertSpacing_ = 8;
    int horzSpacing_ = 8;
    bool drawMargins_ = true;
    int shadow_ = 4;

    int holds_ = 0;
    bool dirty_ = false;

    // Results of the last layout.
    int colsShown_ = 1;
    int rowsVisible_ = 1;
    QSize pageSize_;
    int originX_ = 0;
    int originY_ = 0;
    int rowPitch_ = 1; // screen pixels from one row of pages to the next

    QHash<int, QPixmap> cache_;
    QSize cacheSize_;
};
