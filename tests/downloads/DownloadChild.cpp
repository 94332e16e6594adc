// A KX stand-in for the kill test: downloads one URL over HTTP with the download manager and,
// once `pauseAfter` bytes are present, reports "paused <bytes>" and waits to be killed.
// Arguments: <dataDir> <downloadDir> <url> <fileName> <pauseAfter>
#include "DownloadManager.h"
#include "NetWorkDelegate.h"
#include "XLDLImpl.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

class PausingDelegate : public NetWorkDelegate {
public:
    PausingDelegate(const QString &dataDir, const QString &downloadDir, quint32 pauseAfter)
        : m_dataDir(dataDir), m_downloadDir(downloadDir), m_pauseAfter(pauseAfter) {}
    void taskFinished(int) override {
        std::printf("finished\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
    void reservedTaskHook(int) override {}
    void taskProgress(int, quint32 done, quint32) override {
        if (done < m_pauseAfter)
            return;
        std::printf("paused %u\n", done);
        std::fflush(stdout);
        for (;;)
            ::pause();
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
    QString m_dataDir;
    QString m_downloadDir;
    quint32 m_pauseAfter;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: download_child <dataDir> <downloadDir> <url> <fileName> <pauseAfter>\n");
        return 2;
    }
    PausingDelegate owner(args.at(1), args.at(2), args.at(5).toUInt());
    DownloadManager manager(&owner, new XLDLImpl(QStringLiteral(KX_PROGRAM_DIR "/libxldl.so")));
    std::printf("task %d\n", manager.start(QUrl(args.at(3)), args.at(4), QString(), false));
    std::fflush(stdout);
    return app.exec();
}
