#pragma once
// What a hall meets in a test: its own system root, the local service serving a copy of the
// build's sample catalogue and installers, a program folder with the emulator stand-in, and the
// stand-in's test controls and trace.
#include "TestEnvironment.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVector>
#include <functional>
#include <memory>

class MorvLudoraEx;
class MorvGameListItem;
class QWidget;

// How long a hall test waits for work that runs through other processes (the service, the
// emulator stand-in, downloads, KX.exe): enough for a machine many times slower than an idle one.
constexpr int kLong = 240000;

// Packages of the sample catalogue the service serves.
inline const QString kBlocks = QStringLiteral("com.kestrix.sample.blocks");
inline const QString kDragon = QStringLiteral("com.kestrix.sample.dragonrider");
inline const QString kFruit = QStringLiteral("com.kestrix.sample.fruitmatch");
inline const QString kKingdom = QStringLiteral("com.kestrix.sample.kingdom");
inline const QString kRacer = QStringLiteral("com.kestrix.sample.racer");

// The hex MD5 of a file, empty when it cannot be read.
QByteArray md5Of(const QString &path);
// The JSON object in a file, empty when there is none.
QJsonObject readObject(const QString &path);
// The visible top-level widget of that object name, if any.
QWidget *visibleTopLevel(const QString &objectName);

class HallWorld {
public:
    HallWorld();

    // Copies the served files, starts the service and points the deployment at it. The hall
    // keeps its default settings unless writeSettings() is called.
    bool start();

    QString programDir() const { return m_root->path() + QStringLiteral("/program"); }
    QString downloadDir() const { return programDir() + QStringLiteral("/EmuDownloadedFiles"); }
    QString servedDir() const { return m_served.path(); }
    LocalService &service() { return *m_service; }

    // The stand-in's controls (control.ini), read at every call of the library.
    void writeControl(const QByteArray &ini) const;
    QVector<QJsonObject> trace() const;
    // Trace lines of one kind ("call", "event", "tool") and name.
    QVector<QJsonObject> trace(const QString &kind, const QString &name) const;
    int traced(const char *kind, const char *name) const {
        return trace(QLatin1String(kind), QLatin1String(name)).size();
    }
    // Every machine start called so far has reported its end.
    bool machineStartsEnded() const { return traced("event", "Morv_LaunchVm") >= traced("call", "Morv_LaunchVm"); }

    // Registers a copy of the emulator edition the build makes as the installed one: the
    // machine then starts for real, without the emulator's install; false when it cannot.
    bool installBuiltEdition() const;

    // The hall's settings file: own downloader (unless useEngine), the window stays when a game
    // starts, no quit question.
    void writeSettings(bool useEngine = false) const;

    // The sample packages (apks.json), and the newest file of a package on disk.
    static QVector<QJsonObject> samples();
    static QJsonObject newestSample(const QString &package);
    QString servedPackagePath(const QString &package) const;
    // The catalogue's server id of a package (the order of first appearance, from 1).
    static int serverId(const QString &package);

    // Usage reports that reached the service with currevent=event (and gameid when given).
    int usageReports(const QString &event, int gameId = -1) const;

    // The row of a game in the hall's list; null when it has none.
    static MorvGameListItem *rowOf(MorvLudoraEx &hall, const QString &package);

private:
    std::unique_ptr<TestSystemRoot> m_root;
    QTemporaryDir m_served;
    std::unique_ptr<LocalService> m_service;
};

// The system's handler of URLs while a test installs it (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Answers the modal dialogs the hall runs while a test waits: every 50 ms, each visible
// top-level dialog of the given object name gets its button clicked (when it shows and is
// enabled). Records the text of each answered dialog's lb_content (or else lb_title) label.
class DialogResponder : public QObject {
    Q_OBJECT
public:
    DialogResponder(const QString &dialogName, const QString &buttonName);
    QStringList answered;
    // A dialog saying this is answered only once it returns true.
    std::function<bool(const QString &content)> answerWhen = [](const QString &) { return true; };
    int shown = 0; // times the dialog was shown, however briefly

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();
    QString m_dialogName;
    QString m_buttonName;
    QTimer m_timer;
};
