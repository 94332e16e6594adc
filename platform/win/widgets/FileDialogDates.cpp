#include "FileDialogDates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {

// The model's column of modification times.
constexpr int kDateColumn = 3;

// A dialog is polished before it is first shown: it gets the proxy before the user sees a date.
class FileDialogHook : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Polish)
            if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && !dialog->proxyModel())
                dialog->setProxyModel(new win::FileDialogDates(dialog));
        return false;
    }
};

} // namespace

QVariant win::FileDialogDates::data(const QModelIndex &index, int role) const {
    if (role == Qt::DisplayRole && index.column() == kDateColumn)
        if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
            return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
}

void win::FileDialogDates::useInEveryFileDialog() {
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new FileDialogHook(application));
}
