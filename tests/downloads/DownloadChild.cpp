// A KX stand-in for the kill test: downloads one URL with the download manager, over HTTP or
// (with "engine") through the download engine held to 4 MiB/s, and once `killAfter` bytes are
// present and its task is in the list on disk reports "killed <bytes>" and kills itself with
// SIGKILL, as kill -9 would.
// Arguments: <dataDir> <downloadDir> <url> <fileName> <killAfter> <http|engine>
#include "DownloadManager.h"
#include "NetWorkDelegate.h"
#include "XLDLImpl.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>

namespace {

class KillingDelegate : public NetWorkDelegate {
public:
    KillingDelegate(const QString &dataDir, const QString &downloadDir, const QString &fileName, quint32 killAfter)
        : m_dataDir(dataDir), m_downloadDir(downloadDir), m_fileName(fileName), m_killAfter(killAfter) {}
    void taskFinished(int) override {
        std::printf("finished\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
    void reservedTaskHook(int) override {}
    void taskProgress(int, quint32 done, quint32) override {
        if (done < m_killAfter)
            return;
        // The list goes to the disk on a thread of its own: on a slow disk it can come after the
        // bytes. A kill before it would test a task never saved.
        for (QDeadlineTimer deadline(60000); !taskIsOnDisk() && !deadline.hasExpired();)
            QThread::msleep(20);
        std::printf("killed %u\n", done);
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    bool taskError(int, const QString &message, int code) override {
        std::printf("error %d %s\n", code, qPrintable(message));
        std::fflush(stdout);
        QCoreApplication::exit(1);
        return false;
    }
    QString downloadDir() override { return m_downloadDir; }
    QString dataDir() override { return m_dataDir; }

private:
    bool taskIsOnDisk() const {
        QFile list(m_dataDir + QStringLiteral("/download.xml"));
        return list.open(QIODevice::ReadOnly) && list.readAll().contains(m_fileName.toUtf8());
    }

    QString m_dataDir;
    QString m_downloadDir;
    QString m_fileName;
    quint32 m_killAfter;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr,
                     "usage: download_child <dataDir> <downloadDir> <url> <fileName> <killAfter> <http|engine>\n");
        return 2;
    }
    const bool useEngine = args.at(6) == QLatin1String("engine");
    KillingDelegate owner(args.at(1), args.at(2), args.at(4), args.at(5).toUInt());
    auto *engine = new XLDLImpl(QStringLiteral(KX_PROGRAM_DIR "/libxldl.so"));
    // The engine's transfer runs on its own thread: slow enough that the file is far from
    // complete at the first report.
    engine->setSpeedLimit(4096);
    DownloadManager manager(&owner, engine);
    std::printf("task %d\n", manager.start(QUrl(args.at(3)), args.at(4), QString(), useEngine));
    std::fflush(stdout);
    return app.exec();
}
