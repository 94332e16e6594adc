#include "IgnoreEscape.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

namespace {
class EscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Taken from the dialog and left unaccepted: a child dialog's parent gets the key next.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
            return false;
        event->ignore();
        return true;
    }
};
} // namespace

void ignoreEscape(QDialog *dialog) {
    // One filter for every dialog; it holds no state.
    static EscapeFilter *const filter = new EscapeFilter(QCoreApplication::instance());
    dialog->installEventFilter(filter);
}
