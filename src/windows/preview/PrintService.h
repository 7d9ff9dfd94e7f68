#pragma once
#include <QString>

class QPrinter;
class QWidget;

namespace platform {

// The print dialog and the printer setup dialog, and whether the print
// system has a printer at all. Tests install a fake so that they never wait
// on a modal dialog nor depend on the machine's printers.
class PrintService {
public:
    virtual ~PrintService() = default;

    // True when at least one printer is installed.
    virtual bool HasPrinter() = 0;
    // The print dialog for `printer`; the caller presets the range. With
    // pageCount 0 no page numbers are offered. False on Cancel.
    virtual bool PrintDialog(QWidget* parent, QPrinter& printer, int pageCount) = 0;
    // The printer setup dialog; false on Cancel.
    virtual bool PrinterSetupDialog(QWidget* parent, QPrinter& printer) = 0;

    static PrintService& Instance();
    // Installs a service (not owned); nullptr restores the real one.
    static void SetInstance(PrintService* service);
};

// Qt's dialogs and the printers CUPS reports.
class QtPrintService final : public PrintService {
public:
    bool HasPrinter() override;
    bool PrintDialog(QWidget* parent, QPrinter& printer, int pageCount) override;
    bool PrinterSetupDialog(QWidget* parent, QPrinter& printer) override;
};

} // namespace platform
