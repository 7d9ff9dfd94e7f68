/*
 * Draws recorded pages as a scrollable grid and replays the same recordings for images and for
 * print. Most setters clamp their value and end in Relayout, which either notes the change during
 * an update hold or runs LayoutNow, repaints and emits Changed. LayoutNow turns mode, grid, scale
 * and viewport size into page size, row pitch, origin and scroll ranges; painting, row scrolling
 * and key handling read those results. Rendered pixmaps are cached by page index alone, so
 * whatever changes the pages, the device or the page size on screen has to empty the cache.
 */
#include "windows/preview/PreviewControl.h"

#include "windows/preview/PageProducers.h"

#include <QKeyEvent>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {
// Upper bounds that keep a runaway source or setting from exhausting memory.
constexpr int kMaxScale = 500;
constexpr int kMaxGrid = 100;
constexpr int kMaxSpacing = 500;
constexpr int kMaxShadow = 100;
} // namespace

TJvPreviewControl::TJvPreviewControl(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("JvPreviewDoc1"));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the entire viewport itself, so Qt need not fill the background first.
    viewport()->setAutoFillBackground(false);
    // sliderMoved fires while the user drags the slider, not when code sets the value, so the hint
    // stays away during key scrolling and layout.
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this] { ShowScrollHint(); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [] { QToolTip::hideText(); });
}

void TJvPreviewControl::Clear() {
    pages_.clear();
    cache_.clear();
    Relayout();
}

// A producer without content returns true before anything is touched, so neither the pages nor the
// layout change and Changed is not emitted.
bool TJvPreviewControl::Build(PageProducer& producer) {
    if (!producer.HasContent())
        return true;
    // The old pages stay until the new ones are made: a picture of this
    // very control shows what it showed.
    decltype(pages_) built;
    producer.Start(device_);
    bool more = true;
    // The producer clears `more` along with its last page. If the loop stops at maxPages_ with
    // `more` still set, pages were left over and the result is false; a producer that ends exactly
    // at the limit still gives true.
    while (more && built.size() < maxPages_)
        built.append(producer.NextPage(more));
    pages_ = std::move(built);
    cache_.clear();
    Relayout();
    return !more;
}

// The value lasts only in modes that keep it: the next layout sets it to 1 in FullPage and
// PageWidth and to the fitting count in AutoScale. To enter ColsAndRows with 3 columns, set the
// mode first or wrap both calls in BeginUpdate and EndUpdate. The same holds for SetRows.
void TJvPreviewControl::SetCols(int value) {
    cols_ = std::clamp(value, 1, kMaxGrid);
    Relayout();
}

void TJvPreviewControl::SetRows(int value) {
    rows_ = std::clamp(value, 1, kMaxGrid);
    Relayout();
}

// UseScale and AutoScale keep this value; the other modes compute their own scale and overwrite it
// in LayoutNow.
void TJvPreviewControl::SetScale(int value) {
    scale_ = std::clamp(value, 1, kMaxScale);
    Relayout();
}

void TJvPreviewControl::SetScaleMode(PreviewScaleMode mode) {
    // Clamping the number first keeps an out-of-range cast from reaching the switch in LayoutNow:
    // 7 becomes 4, ColsAndRows.
    const int position = std::clamp(static_cast<int>(mode), 0, 4);
    mode_ = static_cast<PreviewScaleMode>(position);
    Relayout();
}

// The stored value stays as it was set, so a smaller shadow later brings it back. With spacing 8
// and shadow -12 the result is 12.
int TJvPreviewControl::VertSpacing() const {
    return std::max(vertSpacing_, std::abs(shadow_));
}

void TJvPreviewControl::SetVertSpacing(int value) {
    vertSpacing_ = std::clamp(value, 0, kMaxSpacing);
    Relayout();
}

int TJvPreviewControl::HorzSpacing() const {
    return std::max(horzSpacing_, std::abs(shadow_));
}

void TJvPreviewControl::SetHorzSpacing(int value) {
    horzSpacing_ = std::clamp(value, 0, kMaxSpacing);
    Relayout();
}

void TJvPreviewControl::SetDrawMargins(bool on) {
    drawMargins_ = on;
    Relayout();
}

// A negative shadow falls up and to the left, a positive one down and to the right; zero draws
// none.
void TJvPreviewControl::SetShadow(int value) {
    shadow_ = std::clamp(value, -kMaxShadow, kMaxShadow);
    Relayout();
}

void TJvPreviewControl::SetDevice(const PageDevice& device) {
    device_ = device;
    // Cached pixmaps were scaled by the old physical size, and they would be stale even if the new
    // device gave the same size on screen.
    cache_.clear();
    Relayout();
}

// The cache can stay, because paintEvent draws the margin outline over the pixmap and not into it.
void TJvPreviewControl::SetMargins(const QMargins& margins) {
    device_.margins = margins;
    Relayout();
}

void TJvPreviewControl::BeginUpdate() {
    ++holds_;
}

// Calls nest: after two BeginUpdate calls the first EndUpdate does nothing visible, and the second
// lays out once if a change was noted. A surplus call is ignored, so the count cannot go negative.
void TJvPreviewControl::EndUpdate() {
    if (holds_ == 0)
        return;
    if (--holds_ == 0 && dirty_)
        Relayout();
}

void TJvPreviewControl::Relayout() {
    if (holds_ > 0) {
        dirty_ = true;
        return;
    }
    dirty_ = false;
    LayoutNow();
    viewport()->update();
    emit Changed();
}

// Converts device pixels to screen pixels by way of inches: 4960 pixels at 600 per inch on a 96
// dpi screen give 4960 * 96 / 600 = 793.6. The lower bounds of 1 prevent a zero divisor here and
// in LayoutNow.
QSizeF TJvPreviewControl::PageSizeAt100() const {
    const QSize phys = device_.physical.expandedTo(QSize(1, 1));
    return {phys.width() * static_cast<qreal>(logicalDpiX()) / std::max(1, device_.ppiX),
            phys.height() * static_cast<qreal>(logicalDpiY()) / std::max(1, device_.ppiY)};
}

void TJvPreviewControl::LayoutNow() {
    const int h = HorzSpacing();
    const int v = VertSpacing();
    // This is the viewport size as if no scroll bars were shown. Using it keeps the fit from
    // depending on bars that this very layout shows or hides, which could otherwise flip back and
    // forth through resizeEvent.
    const QSize view = maximumViewportSize();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const qreal width = std::max(1, view.width());
    const qreal height = std::max(1, view.height());
    const QSizeF p100 = PageSizeAt100();
    const int pages = std::max(1, PageCount());
    auto sizeAt = [&](int scale) {
        return QSize(std::max(1, static_cast<int>(std::lround(p100.width() * scale / 100.0))),
                     std::max(1, static_cast<int>(std::lround(p100.height() * scale / 100.0))));
    };
    // Rounds down so that the page does not outgrow the room it was fitted to: a factor of 0.678
    // gives 67 percent. Negative room in a tiny view ends at 1 percent.
    auto toScale = [](qreal factor) {
        const qreal percent = std::isfinite(factor) ? std::floor(factor * 100.0) : 1.0;
        return static_cast<int>(std::clamp<qreal>(percent, 1.0, kMaxScale));
    };

    switch (mode_) {
    case PreviewScaleMode::FullPage:
        cols_ = rows_ = 1;
        scale_ =
            toScale(std::min((width - 2 * h) / p100.width(), (height - 2 * v) / p100.height()));
        break;
    case PreviewScaleMode::PageWidth:
        cols_ = rows_ = 1;
        // Room for the vertical scroll bar that a page taller than the view needs.
        scale_ = toScale((width - 2 * h - barExtent) / p100.width());
        break;
    case PreviewScaleMode::UseScale:
        break;
    // Keeps the scale and fits the grid to it. One gap is taken off first, then each page counts
    // with one gap: width 1000, gap 8 and page width 300 give 992 / 308, so 3 columns.
    case PreviewScaleMode::AutoScale: {
        const QSize page = sizeAt(scale_);
        cols_ = std::clamp(static_cast<int>((width - h) / (page.width() + h)), 1, kMaxGrid);
        rows_ = std::clamp(static_cast<int>((height - v) / (page.height() + v)), 1, kMaxGrid);
        break;
    }
    case PreviewScaleMode::ColsAndRows:
        // Keeps the grid and fits the scale. A grid of n columns has n + 1 gaps, so 2 columns with
        // gap 8 lose 24 pixels; the tighter direction decides.
        scale_ = toScale(std::min((width - h * (cols_ + 1.0)) / (cols_ * p100.width()),
                                  (height - v * (rows_ + 1.0)) / (rows_ * p100.height())));
        break;
    }

    // Two pages in a five-column grid are laid out and centred as two columns, while cols_ keeps 5
    // for when more pages come.
    colsShown_ = std::min(cols_, pages);
    const bool onePage =
        mode_ == PreviewScaleMode::FullPage || mode_ == PreviewScaleMode::PageWidth;
    rowsVisible_ = onePage ? 1 : rows_;
    pageSize_ = sizeAt(scale_);
    const int totalRows = RowCount();
    const int contentWidth = h + colsShown_ * (pageSize_.width() + h);
    // In "Full Page" each page gets a whole view, so no neighbour peeks in.
    rowPitch_ = pageSize_.height() + v;
    // With view height 600 and gap 8 the pitch is 592. Three pages then make 8 + 3 * 592 = 1784
    // pixels and a scroll range of 1184, exactly two pitches, so the last page can also fill the
    // view.
    if (onePage && mode_ == PreviewScaleMode::FullPage)
        rowPitch_ = std::max(rowPitch_, static_cast<int>(height) - v);
    const int contentHeight = v + totalRows * rowPitch_;

    const int viewWidth = static_cast<int>(width);
    const int viewHeight = static_cast<int>(height);
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewWidth));
    horizontalScrollBar()->setPageStep(viewWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, pageSize_.width() / 10));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewHeight));
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setSingleStep(std::max(1, rowPitch_ / 10));
    // Read after the ranges are set, since setting them may show or hide a bar and so change the
    // viewport. Content larger than the viewport starts at 0.
    originX_ = std::max(0, (viewport()->width() - contentWidth) / 2);
    originY_ = std::max(0, (viewport()->height() - contentHeight) / 2);
    // Cache entries carry no size of their own, so this check is what keeps Rendered from
    // returning a pixmap of another scale.
    if (pageSize_ != cacheSize_) {
        cache_.clear();
        cacheSize_ = pageSize_;
    }
}

// Bypasses the screen cache. Both axes are scaled separately, so a size with other proportions
// than the page stretches it.
QImage TJvPreviewControl::PageImage(int index, const QSize& size) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(static_cast<qreal>(size.width()) / std::max(1, device_.physical.width()),
                  static_cast<qreal>(size.height()) / std::max(1, device_.physical.height()));
    pages_.at(index)(painter);
    return image;
}

// Rounds up: 7 pages in 3 columns give (7 + 2) / 3 = 3 rows. Without pages it is 1, for the blank
// page that paintEvent shows.
int TJvPreviewControl::RowCount() const {
    const int pages = std::max(1, PageCount());
    const int cols = std::max(1, colsShown_);
    return (pages + cols - 1) / cols;
}

// A row scrolled partly out of view still counts as the top row until the next one reaches the
// upper edge.
int TJvPreviewControl::TopRow() const {
    return std::clamp(verticalScrollBar()->value() / std::max(1, rowPitch_), 0, RowCount() - 1);
}

void TJvPreviewControl::ScrollToRow(int row) {
    row = std::clamp(row, 0, RowCount() - 1);
    verticalScrollBar()->setValue(row * rowPitch_);
}

// Pages run left to right, then down: index 5 in 3 columns is column 2, row 1. The half difference
// centres a page in a pitch enlarged for FullPage and is 0 in the other modes.
QRect TJvPreviewControl::PageRectOnScreen(int index) const {
    const int cols = std::max(1, colsShown_);
    const int col = index % cols;
    const int row = index / cols;
    const int h = HorzSpacing();
    const int v = VertSpacing();
    return {originX_ + h + col * (pageSize_.width() + h) - horizontalScrollBar()->value(),
            originY_ + v + row * rowPitch_ + (rowPitch_ - pageSize_.height() - v) / 2 -
                verticalScrollBar()->value(),
            pageSize_.width(), pageSize_.height()};
}

// The reference points into cache_ and holds only until the cache next changes, so use it before
// asking for another page.
const QPixmap& TJvPreviewControl::Rendered(int index, const QSize& size) {
    auto it = cache_.find(index);
    if (it != cache_.end())
        return *it;
    const qreal ratio = devicePixelRatioF();
    // The pixmap has physical screen pixels, while its ratio lets the painter keep working in
    // logical ones; at ratio 2 a 300 pixel page is stored 600 wide and stays sharp.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(static_cast<qreal>(size.width()) / device_.physical.width(),
                  static_cast<qreal>(size.height()) / device_.physical.height());
    pages_.at(index)(painter);
    painter.end();
    // Keep the cache to what a screen can show at once.
    if (cache_.size() > 64)
        cache_.clear();
    return *cache_.insert(index, pixmap);
}

void TJvPreviewControl::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const int shown = std::max(1, PageCount()); // no pages: one blank page
    const QRect visible = viewport()->rect();
    const qreal sx = static_cast<qreal>(pageSize_.width()) / std::max(1, device_.physical.width());
    const qreal sy =
        static_cast<qreal>(pageSize_.height()) / std::max(1, device_.physical.height());
    for (int i = 0; i < shown; ++i) {
        const QRect page = PageRectOnScreen(i);
        const QRect withShadow = page.united(page.translated(shadow_, shadow_));
        // Pages outside the view are skipped before Rendered, so their recordings are not
        // replayed. The shadow is included in the test, as it can show when its page does not.
        if (!withShadow.intersects(visible))
            continue;
        if (shadow_ != 0)
            painter.fillRect(page.translated(shadow_, shadow_), QColor(32, 32, 32));
        if (i < PageCount())
            painter.drawPixmap(page.topLeft(), Rendered(i, page.size()));
        else
            painter.fillRect(page, Qt::white);
        if (drawMargins_) {
            const QRect content = device_.ContentRect();
            const QRectF outline(page.left() + content.left() * sx, page.top() + content.top() * sy,
                                 content.width() * sx, content.height() * sy);
            painter.setPen(QPen(QColor(150, 150, 150), 0, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(outline);
        }
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        // An outline drawn with a one-pixel pen extends one pixel past the rectangle at the right
        // and bottom, hence the reduction.
        painter.drawRect(page.adjusted(0, 0, -1, -1));
    }
}

void TJvPreviewControl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

// Nothing is shifted here; the repaint reads the new bar values through PageRectOnScreen. A range
// shrunk by LayoutNow can also move the bar, so AfterScroll may come before Changed.
void TJvPreviewControl::scrollContentsBy(int, int dy) {
    viewport()->update();
    if (dy != 0)
        emit AfterScroll();
}

void TJvPreviewControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageDown:
        // Moves by whole rows so that a row lands at the top edge where the range allows;
        // ScrollToRow clamps targets past either end.
        ScrollToRow(TopRow() + std::max(1, rowsVisible_));
        return;
    case Qt::Key_PageUp:
        ScrollToRow(TopRow() - std::max(1, rowsVisible_));
        return;
    case Qt::Key_Home:
        ScrollToRow(0);
        return;
    case Qt::Key_End:
        ScrollToRow(RowCount() - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TJvPreviewControl::ShowScrollHint() {
    if (!OnScrollHint)
        return;
    const QScrollBar* bar = verticalScrollBar();
    const QPoint at = bar->mapToGlobal(QPoint(0, bar->height() / 2)) - QPoint(80, 0);
    QToolTip::showText(at, OnScrollHint(), this);
}

int TJvPreviewControl::Print(QPagedPaintDevice& device, int first, int last, int copies,
                             bool collate) {
    const int count = PageCount();
    if (count == 0)
        return 0;
    first = std::clamp(first, 0, count - 1);
    // Clamped against the adjusted `first`, so a reversed range prints that one page. With 10
    // pages, 8 to 20 becomes 8 to 9.
    last = std::clamp(last, first, count - 1);
    copies = std::clamp(copies, 1, 999);
    QList<int> order;
    // For pages 0 and 1 in two copies, collated order is 0, 1, 0, 1 and uncollated order is 0, 0,
    // 1, 1.
    if (collate) {
        for (int c = 0; c < copies; ++c)
            for (int i = first; i <= last; ++i)
                order.append(i);
    } else {
        for (int i = first; i <= last; ++i)
            for (int c = 0; c < copies; ++c)
                order.append(i);
    }
    QPainter painter;
    if (!painter.begin(&device))
        return -1;
    const QSizeF target(device.width(), device.height());
    const QSizeF source(std::max(1, device_.physical.width()),
                        std::max(1, device_.physical.height()));
    // The smaller ratio makes the whole page fit, and the offset centres it: a 500 by 1000 source
    // on a 1000 by 1000 target gets factor 1 and moves right by 250.
    const qreal factor =
        std::min(target.width() / source.width(), target.height() / source.height());
    const QPointF offset((target.width() - source.width() * factor) / 2,
                         (target.height() - source.height() * factor) / 2);
    int sheets = 0;
    for (int index : order) {
        // begin() has already opened the first sheet, so a new page is requested only before later
        // ones. If that fails, printing stops and the sheets drawn so far are returned.
        if (sheets > 0 && !device.newPage())
            break;
        // Saving and restoring keeps the shift, scale and clip of one sheet from adding to the
        // next. The clip is set after scaling and is therefore in source page pixels.
        painter.save();
        painter.translate(offset);
        painter.scale(factor, factor);
        painter.setClipRect(QRectF(QPointF(0, 0), source), Qt::IntersectClip);
        pages_.at(index)(painter);
        painter.restore();
        ++sheets;
    }
    painter.end();
    return sheets;
}
