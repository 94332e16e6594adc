#pragma once
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>

// Hashes one file on a pool thread (QThreadPool::globalInstance()->start(worker, 0)) and
// reports the MD5 as 32 lowercase hex digits. It decides nothing: callers compare without
// regard to case. A file that cannot be opened hashes as empty input. The handle comes back
// untouched; being a guarded pointer it reads null when its object went away meanwhile, so a
// result can never reach a game that was deleted while its package was hashed. Auto-deleted.
class MorvVarifyMD5 : public QObject, public QRunnable {
    Q_OBJECT
public:
    MorvVarifyMD5(const QString &filePath, QObject *handle);

    void run() override;

signals:
    void VarifyResult(QString md5, QPointer<QObject> handle);

private:
    const QString filePath;
    const QPointer<QObject> handle;
};
