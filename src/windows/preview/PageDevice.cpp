/*
 * Derives page geometry from a printer or the struct's defaults. ContentRect works from physical
 * and margins alone. Margins widened by RaiseMargins therefore narrow its next result, while
 * printable keeps its size.
 */
#include "windows/preview/PageDevice.h"

#include <QPrinter>
#include <algorithm>

PageDevice PageDevice::BuiltIn() {
    return PageDevice{};
}

PageDevice PageDevice::FromPrinter(const QPrinter& printer) {
    PageDevice d;
    d.ppiX = std::max(1, printer.logicalDpiX());
    d.ppiY = std::max(1, printer.logicalDpiY());
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    // Falls back as a whole, dropping the resolution just read, so that resolution and page size
    // still match.
    if (paper.isEmpty())
        return BuiltIn();
    d.physical = paper.size();
    d.printable = page.isEmpty() ? paper.size() : page.size();
    const int left = std::max(0, page.left() - paper.left());
    const int top = std::max(0, page.top() - paper.top());
    // Paper 2480 wide, printable 2400 and left 30 give right 50.
    d.margins = QMargins(left, top, std::max(0, d.physical.width() - d.printable.width() - left),
                         std::max(0, d.physical.height() - d.printable.height() - top));
    return d;
}

QRect PageDevice::ContentRect() const {
    QRect r = PageRect().marginsRemoved(margins);
    // Width 100 with side margins of 60 gives -20; the result is one pixel at x = 60.
    if (r.width() < 1 || r.height() < 1) {
        // Margins that meet leave a strip in the middle rather than nothing.
        r = QRect(std::clamp(margins.left(), 0, std::max(0, physical.width() - 1)),
                  std::clamp(margins.top(), 0, std::max(0, physical.height() - 1)), 1, 1);
    }
    return r;
}

void PageDevice::RaiseMargins(int horizontal, int vertical) {
    margins.setLeft(std::max(margins.left(), horizontal));
    margins.setTop(std::max(margins.top(), vertical));
    margins.setRight(std::max(margins.right(), horizontal));
    margins.setBottom(std::max(margins.bottom(), vertical));
}
