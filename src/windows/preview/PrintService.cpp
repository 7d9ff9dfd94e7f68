/*
 * Hands out one replaceable access point for printer dialogs and backs it with Qt. Callers go
 * through Instance, which prefers a service set by SetInstance and otherwise uses a built-in one
 * made on first use.
 */
#include "windows/preview/PrintService.h"

#include "windows/preview/PrinterSetup.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace platform {
namespace {
// Not owned: whoever installs a service must keep it alive until another one or nullptr is set.
PrintService* installed = nullptr;
} // namespace

PrintService& PrintService::Instance() {
    static QtPrintService real;
    return installed ? *installed : real;
}

void PrintService::SetInstance(PrintService* service) {
    installed = service;
}

bool QtPrintService::HasPrinter() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool QtPrintService::PrintDialog(QWidget* parent, QPrinter& printer, int pageCount) {
    QPrintDialog dialog(&printer, parent);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile |
                                                       QAbstractPrintDialog::PrintCollateCopies |
                                                       QAbstractPrintDialog::PrintShowPageSize;
    // Without a page count the range option stays off. setOptions replaces the whole set, so the
    // flags are gathered first.
    if (pageCount > 0) {
        options |= QAbstractPrintDialog::PrintPageRange;
        dialog.setMinMax(1, pageCount);
    }
    dialog.setOptions(options);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPrintService::PrinterSetupDialog(QWidget* parent, QPrinter& printer) {
    // The dialog edits `printer` directly and undoes its changes itself on Cancel.
    TPrinterSetupDialog dialog(printer, QPrinterInfo::availablePrinterNames(),
                               QPrinterInfo::defaultPrinterName(), parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace platform
