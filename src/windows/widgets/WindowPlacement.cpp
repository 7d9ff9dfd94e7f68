/*
 * Computes where a secondary window opens and ties it to its owner's native window. Both placing
 * functions pick a screen, centre the window's frame as a plain rectangle, clamp that to the
 * screen's available area and only then move the window, so it moves once. An owner that is
 * missing or not visible gives nothing to centre on, and the screen is used instead.
 */
#include "windows/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

const QScreen* ScreenOf(const QWidget* window, const QWidget* owner) {
    if (owner && owner->window()->screen())
        return owner->window()->screen();
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// The window's frame: before the first show the window manager has not
// framed it yet, so its client size stands for it.
QRect FrameOf(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    return frame.isValid() && frame.size() != QSize(0, 0) ? frame
                                                          : QRect(window->pos(), window->size());
}

// Moves window so that its frame's top-left lands on topLeft.
void MoveFrameTo(QWidget* window, QPoint topLeft) {
    const QRect frame = FrameOf(window);
    const QPoint frameOffset = window->pos() - frame.topLeft();
    window->move(topLeft + frameOffset);
}

// QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919 a frame 400 wide
// starts at 1520 at most. The outer max keeps the upper bound from falling below the lower, which
// std::clamp requires; a frame larger than the area then starts at its left or top edge.
QPoint FitInto(const QRect& frame, const QRect& area) {
    QPoint at = frame.topLeft();
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    return at;
}

} // namespace

void CentreOnScreen(QWidget* window, const QWidget* owner) {
    const QScreen* screen = ScreenOf(window, owner);
    if (!screen)
        return;
    QRect frame = FrameOf(window);
    frame.moveCenter(screen->availableGeometry().center());
    MoveFrameTo(window, FitInto(frame, screen->availableGeometry()));
}

void PlaceOverOwner(QWidget* window, const QWidget* owner) {
    if (!owner || !owner->window()->isVisible()) {
        CentreOnScreen(window, owner);
        return;
    }
    const QScreen* screen = ScreenOf(window, owner);
    QRect frame = FrameOf(window);
    frame.moveCenter(owner->window()->frameGeometry().center());
    MoveFrameTo(window, screen ? FitInto(frame, screen->availableGeometry()) : frame.topLeft());
}

void MakeTransientFor(QWidget* window, const QWidget* owner) {
    if (!owner)
        return;
    // Null until the native window has been created; the call then does nothing.
    QWindow* handle = window->windowHandle();
    QWindow* ownerHandle = owner->window()->windowHandle();
    if (handle && ownerHandle && handle != ownerHandle)
        handle->setTransientParent(ownerHandle);
}
