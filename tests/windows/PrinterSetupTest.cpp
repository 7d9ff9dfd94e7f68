/*
 * Checks TPrinterSetupDialog against a live QPrinter: the list it offers, what reject() puts back
 * and what accept() applies. The printers start with PDF output, so constructing them needs no
 * installed printer. Only the accept() case asks the system for printer names, and it skips itself
 * when there are none.
 */
#include "windows/preview/PrinterSetup.h"

#include "PreviewFixture.h"

#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <gtest/gtest.h>

namespace {

TEST_F(PreviewFixture, PrinterSetupOffersThePrintersWithTheDefaultChosen) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    TPrinterSetupDialog dialog(printer, {"alpha", "beta", "gamma"}, "beta");
    ASSERT_EQ(dialog.cbPrinter->count(), 3);
    EXPECT_EQ(dialog.cbPrinter->currentText(), "beta");
}

TEST_F(PreviewFixture, PrinterSetupCancelLeavesThePrinterAsItWas) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Portrait);
    // The dialog has to exist before the orientation changes: reject() must return to the Portrait
    // found at construction, not the Landscape set afterwards.
    TPrinterSetupDialog dialog(printer, {}, {});
    printer.setPageOrientation(QPageLayout::Landscape); // as "Properties..." may
    dialog.reject();
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

TEST_F(PreviewFixture, PrinterSetupOkUsesTheChosenPrinter) {
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (printers.isEmpty())
        GTEST_SKIP() << "no printer installed";
    QPrinter printer(QPrinter::HighResolution);
    // Starting from PDF gives the last check its meaning, as NativeFormat can then only come from
    // the dialog's work.
    printer.setOutputFormat(QPrinter::PdfFormat);
    TPrinterSetupDialog dialog(printer, printers, QPrinterInfo::defaultPrinterName());
    dialog.cbPrinter->setCurrentIndex(printers.size() - 1);
    dialog.accept();
    EXPECT_EQ(printer.printerName(), printers.back());
    EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
}

} // namespace
