#include "windows/preview/PrinterSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <gtest/gtest.h>

namespace {

class PrinterSetupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quelvo-printer-setup-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

TEST_F(PrinterSetupTest, OffersThePrintersWithTheDefaultChosen) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    TPrinterSetupDialog dialog(printer, {"alpha", "beta", "gamma"}, "beta");
    ASSERT_EQ(dialog.cbPrinter->count(), 3);
    EXPECT_EQ(dialog.cbPrinter->currentText(), "beta");
}

TEST_F(PrinterSetupTest, CancelLeavesThePrinterAsItWas) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Portrait);
    TPrinterSetupDialog dialog(printer, {}, {});
    printer.setPageOrientation(QPageLayout::Landscape); // as "Properties..." may
    dialog.reject();
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

TEST_F(PrinterSetupTest, OkUsesTheChosenPrinter) {
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (printers.isEmpty())
        GTEST_SKIP() << "no printer installed";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    TPrinterSetupDialog dialog(printer, printers, QPrinterInfo::defaultPrinterName());
    dialog.cbPrinter->setCurrentIndex(printers.size() - 1);
    dialog.accept();
    EXPECT_EQ(printer.printerName(), printers.back());
    EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
}

} // namespace
