#pragma once
#include "windows/preview/PageDevice.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPainter;
class QTextDocument;
class QTextEdit;
class QWidget;

// A recorded page: draws itself in device pixels of the whole physical page
// it was made for; the painter's transform scales it to any size. It keeps
// what it draws alive on its own (a page outlives its producer).
//
// Pages are closures over laid-out text and images rather than QPicture
// recordings: a QPicture re-resolves fonts against the resolution of the
// device it is replayed on, so text recorded at 300 pixels per inch came out
// four times too large on a 1200 dpi printer.
using PageDrawing = std::function<void(QPainter&)>;

// Fills a preview with pages from one source. A build asks HasContent()
// first and leaves the pages as they are when there is nothing; otherwise it
// calls Start() once and NextPage() until `more` comes back false.
class PageProducer {
public:
    virtual ~PageProducer() = default;
    virtual bool HasContent() const = 0;
    virtual void Start(const PageDevice& device) = 0;
    virtual PageDrawing NextPage(bool& more) = 0;
};

// A text document laid out for one device, shared by the pages cut from it.
struct LaidOutDocument;

// The editor's document with its own formatting, flowed page by page into
// the area within the margins.
class RichTextProducer final : public PageProducer {
public:
    void SetEditor(const QTextEdit* editor) { editor_ = editor; }
    bool HasContent() const override;
    void Start(const PageDevice& device) override;
    PageDrawing NextPage(bool& more) override;

private:
    const QTextEdit* editor_ = nullptr;
    std::shared_ptr<LaidOutDocument> doc_;
    int page_ = 0;
};

// Lines of plain text in one font: each line wrapped to the width within the
// margins, a new page when the next line does not fit.
class PlainLinesProducer final : public PageProducer {
public:
    void SetLines(const QStringList& lines) { lines_ = lines; }
    const QStringList& Lines() const { return lines_; }
    void SetFont(const QFont& font) { font_ = font; }
    QFont& Font() { return font_; }
    bool HasContent() const override { return !lines_.isEmpty(); }
    void Start(const PageDevice& device) override;
    PageDrawing NextPage(bool& more) override;

private:
    QStringList lines_;
    QFont font_;
    std::shared_ptr<LaidOutDocument> doc_;
    int page_ = 0;
};

// One page per picture, in the order they were added, each scaled to fill
// the area within the margins with its proportions kept, and centred.
class PicturesProducer final : public PageProducer {
public:
    void Add(const QImage& image) { images_.append(image); }
    void ClearPictures() { images_.clear(); }
    qsizetype Count() const { return images_.size(); }
    bool HasContent() const override { return !images_.isEmpty(); }
    void Start(const PageDevice& device) override;
    PageDrawing NextPage(bool& more) override;

private:
    QList<QImage> images_;
    QRect area_;
    qsizetype next_ = 0;
};

// One page with an image of a widget, scaled and centred like a picture.
class ControlImageProducer final : public PageProducer {
public:
    explicit ControlImageProducer(QWidget* control) : control_(control) {}
    bool HasContent() const override { return control_ != nullptr; }
    void Start(const PageDevice& device) override;
    PageDrawing NextPage(bool& more) override;

private:
    QWidget* control_;
    QRect area_;
};

// Draws an image into the area, as large as fits with its proportions kept,
// centred.
void DrawFitted(QPainter& painter, const QImage& image, const QRect& area);

// The number of lines of the given font that fit one page of the device;
// at least 1.
int LinesPerPage(const QFont& font, const PageDevice& device);
