/*
 * Installs one event filter on the application that turns a plain Enter key press on a focused,
 * enabled push button without a menu into a click. Everything else passes through unchanged.
 */
#include "windows/widgets/EnterKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

class EnterFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible() ||
            button->menu())
            return false;
        // Repeats from a held key are swallowed without a click, so one press clicks once.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void EnterPressesFocusedButton() {
    // Becomes null when the application deletes the filter, its child, so a later application
    // object gets its own.
    static QPointer<QObject> installed;
    if (installed || !qApp)
        return;
    auto* filter = new EnterFilter(qApp);
    qApp->installEventFilter(filter);
    installed = filter;
}
