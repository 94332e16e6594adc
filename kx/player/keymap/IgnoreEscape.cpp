#include "IgnoreEscape.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>

namespace {
class EscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
    }
};
} // namespace

void ignoreEscape(QDialog *dialog) {
    // One filter for every dialog; it holds no state.
    static EscapeFilter *const filter = new EscapeFilter(QCoreApplication::instance());
    dialog->installEventFilter(filter);
}
