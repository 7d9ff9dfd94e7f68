#pragma once
#include "windows/preview/PageProducers.h"

#include <QMainWindow>
#include <QPrinter>
#include <QStringList>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class TJvPreviewControl;
class TUpDown;

// The print preview window: one document (the editor's text, or pictures),
// laid out in pages for a reference device, previewed and printed.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Shows the window, not modal, and brings it to the front.
    void ShowInFront();

    // -- controls, in the order they are created
    QWidget* pnlBottom;
    QLabel* Label1; // "Columns:"
    QLabel* Label2; // "Rows:"
    QLabel* Label3; // "Shadow:"
    QLabel* Label4; // "Scale:"
    QLabel* Label5; // "Scale Mode:"
    QLabel* Label6; // "Preview:"
    QLabel* Label7; // "Vert:"
    QLabel* Label8; // "Horz:"
    QLineEdit* edCols;
    TUpDown* udCols;
    QLineEdit* edRows;
    TUpDown* udRows;
    QLineEdit* edShadow;
    TUpDown* udShadowWidth;
    QLineEdit* edScale;
    TUpDown* udZoom;
    QComboBox* cbPreview;
    QComboBox* cbScaleMode;
    QLineEdit* edVert;
    TUpDown* udVertSpacing;
    QLineEdit* edHorz;
    TUpDown* udHorzSpacing;
    QTabWidget* PageControl1;
    QWidget* tabOriginal;
    QTextEdit* reOriginal;
    QWidget* tabPreview;
    QStatusBar* StatusBar1;
    TJvPreviewControl* JvPreviewDoc1 = nullptr;

    // -- menu
    QAction* Open1;
    QAction* Print1;
    QAction* Printer1;
    QAction* Exit1;
    QAction* First1;
    QAction* Previous1;
    QAction* Next1;
    QAction* Last1;
    QMenu* mnuPreview;
    QAction* mnuMargins;
    QAction* Clear1;
    QAction* About1;

    // The three panels of the status bar.
    QLabel* StatusFile;
    QLabel* StatusPages;
    QLabel* StatusGrid;

    // The open dialog's filter, "description|mask|..." position by position.
    QString OpenDialogFilter;
    // The filter entry at a position (1-based) as the file dialog names it.
    QString OpenDialogEntry(int position) const;

    // -- handlers
    void FormCreate(QObject* Sender);
    void Open1Click(QObject* Sender);
    void Print1Click(QObject* Sender);
    void Printer1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void First1Click(QObject* Sender);
    void Previous1Click(QObject* Sender);
    void Next1Click(QObject* Sender);
    void Last1Click(QObject* Sender);
    void Control1Click(QObject* Sender);
    void mnuMarginsClick(QObject* Sender);
    void Clear1Click(QObject* Sender);
    void About1Click(QObject* Sender);
    void udColsClick(QObject* Sender);
    void udRowsClick(QObject* Sender);
    void udShadowWidthClick(QObject* Sender);
    void udZoomClick(QObject* Sender);
    void udVertSpacingClick(QObject* Sender);
    void udHorzSpacingClick(QObject* Sender);
    void cbScaleModeChange(QObject* Sender);
    void cbPreviewChange(QObject* Sender);
    void PreviewChanged(QObject* Sender);
    void PreviewAfterScroll(QObject* Sender);
    QString PreviewScrollHint(QObject* Sender);

    void OpenRichTextFile(const QString& fileName);
    void OpenPlainTextFile(const QString& fileName);
    void OpenPictureFiles(const QStringList& fileNames);
    void RenderRichText();
    void RenderPlainText();
    void RenderPictures();
    // Builds the preview from producer and says so when its pages were cut.
    void BuildPages(PageProducer& producer);
    void FillPreviewMenu();

    // The printer that "Printer" and printing use.
    QPrinter& CurrentPrinter() { return printer_; }
    // The open dialog's last file name and filter position (1-based).
    const QString& LastFileName() const { return lastFileName_; }
    int FilterIndex() const { return filterIndex_; }
    // True when the extension of the file names one of the picture formats.
    static bool IsPictureFile(const QString& fileName);
    qsizetype PictureCount() const { return pictures_.Count(); }
    const QStringList& PlainLines() const { return plainLines_.Lines(); }
    QFont PlainLinesFont() { return plainLines_.Font(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenu();
    void BuildPanel();
    QStringList ChooseFiles(QString* selectedEntry);
    int FilterPosition(const QString& entry, const QString& fileName) const;

    QList<QWidget*> controls_; // in creation order, for the "Preview" submenu
    QPrinter printer_{QPrinter::HighResolution};
    RichTextProducer richText_;
    PlainLinesProducer plainLines_;
    PicturesProducer pictures_;
    QString lastFileName_;
    int filterIndex_ = 1;
    bool shownBefore_ = false;
};
