#pragma once
#include <QIdentityProxyModel>

namespace win {

// The file dialogs' date column in the language of the programs (QLocale()), as their texts are:
// the toolkit's file model writes dates in the process's locale (QLocale::system()) whatever the
// translations. Every other column, and every other role, is the file model's.
class FileDialogDates : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override;

    // From now on every file dialog of the application, also those of QFileDialog's static
    // functions, shows its dates so, unless it was given a proxy model of its own.
    static void useInEveryFileDialog();
};

} // namespace win
