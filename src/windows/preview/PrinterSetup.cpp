/*
 * Lets the user pick a printer and edit its page setup directly on the caller's QPrinter. The
 * constructor saves the name and layout, PropertiesClick and accept write to the printer, and
 * reject puts the saved state back. The printer must outlive the dialog, which keeps a reference
 * to it.
 */
#include "windows/preview/PrinterSetup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

TPrinterSetupDialog::TPrinterSetupDialog(QPrinter& printer, const QStringList& printers,
                                         const QString& defaultPrinter, QWidget* parent)
    : QDialog(parent), printer_(printer), savedName_(printer.printerName()),
      savedLayout_(printer.pageLayout()) {
    setObjectName(QStringLiteral("PrinterSetupDialog1"));
    setWindowTitle(QStringLiteral("Printer Setup"));
    cbPrinter = new QComboBox(this);
    cbPrinter->addItems(printers);
    // The printer in use, else the system's default, else the first.
    const QString current =
        printers.contains(printer.printerName()) ? printer.printerName() : defaultPrinter;
    const int at = cbPrinter->findText(current);
    // A name that is not found gives -1 and falls back to the first entry. With an empty list the
    // index remains -1, which is why the later steps check it before setting a name.
    cbPrinter->setCurrentIndex(at >= 0 ? at : 0);
    btnProperties = new QPushButton(QStringLiteral("&Properties..."), this);
    connect(btnProperties, &QPushButton::clicked, this, [this] { PropertiesClick(); });
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TPrinterSetupDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TPrinterSetupDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), cbPrinter);
    form->addRow(QString(), btnProperties);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons);
}

// Writes to the printer before OK is pressed, because the page setup dialog works on the printer
// it is given; reject relies on the saved state to undo this.
void TPrinterSetupDialog::PropertiesClick() {
    // Paper and orientation belong to the printer chosen here.
    if (cbPrinter->currentIndex() >= 0)
        printer_.setPrinterName(cbPrinter->currentText());
    QPageSetupDialog dialog(&printer_, this);
    dialog.exec();
}

void TPrinterSetupDialog::accept() {
    if (cbPrinter->currentIndex() >= 0)
        printer_.setPrinterName(cbPrinter->currentText());
    QDialog::accept();
}

// The name goes back first, since changing the printer can make Qt adjust the page layout. The
// layout is compared afterwards, so such an adjustment is undone too.
void TPrinterSetupDialog::reject() {
    // Cancel leaves the printer as it was, whatever "Properties..." did.
    if (printer_.printerName() != savedName_)
        printer_.setPrinterName(savedName_);
    if (!printer_.pageLayout().isEquivalentTo(savedLayout_))
        printer_.setPageLayout(savedLayout_);
    QDialog::reject();
}
