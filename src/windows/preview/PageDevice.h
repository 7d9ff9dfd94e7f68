#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>

class QPrinter;

// The device pages are laid out for: resolution, physical page, printable
// area and the unprintable border, all in device pixels.
struct PageDevice {
    int ppiX = 300;
    int ppiY = 300;
    QSize physical{2480, 3508};  // A4 at 300 pixels per inch
    QSize printable{2400, 3428}; // the physical page less the margins
    QMargins margins{40, 40, 40, 40};

    // No device: a built-in A4 page at 300 pixels per inch, margins of 40.
    static PageDevice BuiltIn();
    // The printer's page; its physical offsets are the left and top
    // margins, the rest of the unprintable border the right and bottom ones.
    static PageDevice FromPrinter(const QPrinter& printer);

    QRect PageRect() const { return {QPoint(0, 0), physical}; }
    // The area within the margins; never empty, however large the margins.
    QRect ContentRect() const;

    // Raises the left and right margins to at least `horizontal` pixels,
    // the top and bottom ones to at least `vertical`.
    void RaiseMargins(int horizontal, int vertical);

    bool operator==(const PageDevice&) const = default;
};
