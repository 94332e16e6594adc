#pragma once
#include <xldl/XlRecords.h>

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QUrl>

class QNetworkReply;

// One task of the download manager, owned by it.
struct DownloadItem {
    enum Engine { Http = 0, Xunlei = 1 };
    // What the HTTP task makes of the current reply's body.
    enum class Body { Undecided, Accepted, Rejected };

    int id = 0;
    qint64 offset = 0; // bytes the .tmp held when the HTTP task was resumed
    QUrl url;
    QString fileName; // without folder
    QString dir;
    QFile file; // <dir>/<fileName>.tmp while an HTTP transfer runs
    int pendingPolls = 0;
    QNetworkReply *reply = nullptr;
    XlTaskHandle handle = 0;
    bool drop = false; // the owner's last answer to taskError
    int engine = Http;

    Body body = Body::Undecided;
    bool restartFromZero = false; // the server refused the range: fetch the whole file
    QString fileError;            // why the .tmp could not be written
    bool refused = false;         // the engine made no task for it; not reported yet
    bool failureReported = false; // an engine failure is reported once
    QElapsedTimer sinceReceived;  // since the HTTP transfer last brought anything
    bool stalled = false;         // the transfer was ended for bringing nothing

    QString tmpPath() const { return dir + QLatin1Char('/') + fileName + QStringLiteral(".tmp"); }
    QString targetPath() const { return dir + QLatin1Char('/') + fileName; }
};
