/*
 * Counts each dialog request, then lets the test's callback act on the caller's QPrinter and
 * decide the result.
 */
#pragma once
#include "windows/preview/PrintService.h"

#include <QPrinter>
#include <functional>

namespace platform {

// For tests: no printer unless told, and dialogs answered by callbacks (an
// unset callback cancels). Installs itself for its lifetime.
class FakePrintService final : public PrintService {
public:
    FakePrintService() { SetInstance(this); }
    // Leaves null, not any earlier instance, so keep one fake alive at a time.
    ~FakePrintService() override { SetInstance(nullptr); }
    FakePrintService(const FakePrintService&) = delete;
    FakePrintService& operator=(const FakePrintService&) = delete;

    bool HasPrinter() override { return hasPrinter; }
    bool PrintDialog(QWidget*, QPrinter& printer, int pageCount) override {
        ++printDialogs;
        lastPageCount = pageCount;
        // Read before onPrint runs, so these hold the range the caller preset, not one the
        // callback picks.
        lastFrom = printer.fromPage();
        lastTo = printer.toPage();
        return onPrint ? onPrint(printer) : false;
    }
    bool PrinterSetupDialog(QWidget*, QPrinter& printer) override {
        ++setupDialogs;
        return onSetup ? onSetup(printer) : false;
    }

    bool hasPrinter = false;
    std::function<bool(QPrinter&)> onPrint;
    std::function<bool(QPrinter&)> onSetup;
    int printDialogs = 0;
    int setupDialogs = 0;
    // -1 means no print dialog yet; QPrinter itself reports 0 for an unset range.
    int lastPageCount = -1;
    int lastFrom = -1;
    int lastTo = -1;
};

} // namespace platform
