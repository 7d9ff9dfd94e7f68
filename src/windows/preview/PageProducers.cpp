#include "windows/preview/PageProducers.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Text is laid out against an image that has the device's resolution, so
// that positions and font sizes come out in device pixels.
QImage LayoutDevice(const PageDevice& device) {
    QImage image(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround(device.ppiX / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(device.ppiY / 0.0254)));
    return image;
}

} // namespace

struct LaidOutDocument {
    QImage layoutDevice; // the layout keeps a pointer to it
    std::unique_ptr<QTextDocument> doc;
    QRect area;
    int pageCount = 1;

    LaidOutDocument(std::unique_ptr<QTextDocument> source, const PageDevice& device)
        : layoutDevice(LayoutDevice(device)), doc(std::move(source)), area(device.ContentRect()) {
        doc->documentLayout()->setPaintDevice(&layoutDevice);
        doc->setDocumentMargin(0);
        doc->setPageSize(area.size());
        pageCount = std::max(1, doc->pageCount());
    }

    // Draws the page through the document's layout, so that list bullets,
    // rules, tables and frames appear as well as the text. The layout skips
    // every line outside the context's clip, and it has moved a line that
    // would cross the page end to the next page, so no line is drawn (nor
    // lands in a printed PDF's text) on two pages.
    void Draw(QPainter& painter, int page) const {
        const qreal height = doc->pageSize().height();
        painter.save();
        painter.translate(area.left(), area.top() - page * height);
        const QRectF pageRect(0, page * height, area.width(), height);
        painter.setClipRect(pageRect, Qt::IntersectClip);
        QAbstractTextDocumentLayout::PaintContext context;
        // Half a pixel in at either edge: a line that only touches the page
        // at its top or bottom edge belongs to the page beside it.
        context.clip = pageRect.adjusted(0, 0.5, 0, -0.5);
        context.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
};

namespace {

PageDrawing PageOf(const std::shared_ptr<LaidOutDocument>& doc, int page) {
    return [doc, page](QPainter& painter) { doc->Draw(painter, page); };
}

PageDrawing FittedImage(const QImage& image, const QRect& area) {
    return [image, area](QPainter& painter) { DrawFitted(painter, image, area); };
}

} // namespace

bool RichTextProducer::HasContent() const {
    return editor_ && !editor_->document()->isEmpty();
}

void RichTextProducer::Start(const PageDevice& device) {
    doc_ = std::make_shared<LaidOutDocument>(
        std::unique_ptr<QTextDocument>(editor_->document()->clone()), device);
    page_ = 0;
}

PageDrawing RichTextProducer::NextPage(bool& more) {
    PageDrawing page = PageOf(doc_, page_);
    more = ++page_ < doc_->pageCount;
    return page;
}

void PlainLinesProducer::Start(const PageDevice& device) {
    // One paragraph per line: the document wraps each to the width and
    // moves a line that would cross the bottom to the next page.
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font_);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->setPlainText(lines_.join(QLatin1Char('\n')));
    doc_ = std::make_shared<LaidOutDocument>(std::move(doc), device);
    page_ = 0;
}

PageDrawing PlainLinesProducer::NextPage(bool& more) {
    PageDrawing page = PageOf(doc_, page_);
    more = ++page_ < doc_->pageCount;
    return page;
}

void PicturesProducer::Start(const PageDevice& device) {
    area_ = device.ContentRect();
    next_ = 0;
}

PageDrawing PicturesProducer::NextPage(bool& more) {
    PageDrawing page = FittedImage(images_.value(next_), area_);
    more = ++next_ < images_.size();
    return page;
}

void ControlImageProducer::Start(const PageDevice& device) {
    area_ = device.ContentRect();
}

PageDrawing ControlImageProducer::NextPage(bool& more) {
    more = false;
    return FittedImage(control_ ? control_->grab().toImage() : QImage(), area_);
}

void DrawFitted(QPainter& painter, const QImage& image, const QRect& area) {
    if (image.isNull() || area.isEmpty())
        return;
    QSize size = image.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    const QRect target(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2, size.width(),
                       size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

int LinesPerPage(const QFont& font, const PageDevice& device) {
    // Counted on a laid-out page, so that it agrees with the producer's
    // pagination to the line.
    constexpr int kProbe = 2000;
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font);
    doc->setPlainText(QStringLiteral("X\n").repeated(kProbe - 1) + QStringLiteral("X"));
    const LaidOutDocument laidOut(std::move(doc), device);
    const qreal pageHeight = laidOut.doc->pageSize().height();
    int lines = 0;
    for (QTextBlock b = laidOut.doc->firstBlock(); b.isValid(); b = b.next()) {
        const qreal top = laidOut.doc->documentLayout()->blockBoundingRect(b).top();
        if (b.layout()->lineCount() == 0 || top + b.layout()->lineAt(0).y() >= pageHeight)
            break;
        ++lines;
    }
    return std::max(1, lines);
}
