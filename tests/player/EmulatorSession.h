#pragma once
// The emulator stand-in for the player's tests: libMorvane.so bound through KX's own table, the
// edition installed into the test's system root, its virtual machine up with a game in front,
// and the completions and the library's trace at hand.
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QVector>

// How long a test waits for the stand-in's completions: its machine start alone may take minutes
// on a busy machine.
constexpr int kEmulatorWaitMs = 240000;

struct EmulatorEvent {
    int type = 0; // 0: none came
    int code = 0;
};

class EmulatorSession {
public:
    // Environment of the library and the edition below folder; call before QApplication exists.
    static void prepareEnvironment(const QString &folder);

    // Binds the library, marks .NET installed and installs the edition. False with error.
    bool install(QString *error);
    // Starts the virtual machine and waits for its front end.
    bool launchVm(QString *error);
    bool shutdownVm();
    // Installs the sample package (when not yet installed) and brings it to the front.
    bool launchGame(const QString &package, QString *error);
    // All three: the edition installed, its machine up, the game in front.
    bool startWithGame(const QString &package, QString *error) {
        return install(error) && launchVm(error) && launchGame(package, error);
    }

    // Waits for the next completion of type, keeping the GUI thread's events flowing.
    // Completions of other types that arrive first are dropped.
    EmulatorEvent waitFor(int type, int timeoutMs = kEmulatorWaitMs);

    // The library's calls of name since the trace began, oldest first.
    QVector<QJsonObject> calls(const QString &name) const;
    // The front end's reports of name ("key", "keymap", ...).
    QVector<QJsonObject> frontEndReports(const QString &name) const;
    QVector<QJsonObject> frontEndKeys() const { return frontEndReports(QStringLiteral("key")); }
    // The screen's pixels of area once the game's screen has settled there; null while not. Settled:
    // the front end shown at the player's view, and two pictures alike, each taken once the front end
    // has answered that its screen is drawn (that answer comes once the X server has the drawing),
    // the second alike the front end's own contents too, so a compositor shows what it drew.
    QImage settledPicture(const QRect &area) const;

    // The front end's registered window: handle and X11 id; 0 when none.
    static quint64 frontEndNativeId();
    // The sample package's entry of apks.json (file, activity, orientation, ...).
    static QJsonObject sample(const QString &package);

private:
    QVector<QJsonObject> traceLines() const;
    QVector<QString> m_installed;
};
