/*
 * Sets up the surroundings of a hall test and reads back what happened in them. The constructor
 * makes the program folder and names the emulator library's control, trace and icon paths in
 * environment variables; start() then fills the served folder, links the library in and brings up
 * the service. service() and usageReports() use that service, so start() must have succeeded
 * first. The trace file is parsed afresh on each call. DialogResponder works apart from this, on a
 * timer and an application-wide event filter.
 */
#include "HallWorld.h"

#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"

#include <win/Registry.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Stops at the first failure and leaves what was copied so far. QFile::copy does not overwrite, so
// a target that exists already counts as a failure. Only files are visited, so empty folders are
// not recreated.
bool copyTree(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The tail keeps its leading slash as long as from has no trailing one: with from
        // "/d/apks", the file "/d/apks/x/a.apk" gives "/x/a.apk".
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

QJsonArray readArray(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

} // namespace

QByteArray md5Of(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

QJsonObject readObject(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QWidget *visibleTopLevel(const QString &objectName) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

HallWorld::HallWorld() : m_root(std::make_unique<TestSystemRoot>()) {
    QDir().mkpath(programDir());
    // The variables belong to the whole process, so the HallWorld made last decides them. This one
    // must be set before writeControl() below, which takes its path from it.
    qputenv("KX_MORV_CONTROL", QFile::encodeName(m_root->path() + QStringLiteral("/control.ini")));
    qputenv("KX_MORV_TRACE", QFile::encodeName(m_root->path() + QStringLiteral("/trace.jsonl")));
    qputenv("KX_MORV_ICON_DIR", QFile::encodeName(programDir() + QStringLiteral("/icon")));
    writeControl({});
}

bool HallWorld::installBuiltEdition() const {
    const QString edition = m_root->path() + QStringLiteral("/vemuro/");
    QDir().mkpath(edition);
    for (const QFileInfo &file : QDir(QStringLiteral(KX_EDITION_DIR)).entryInfoList(QDir::Files)) {
        const QString copy = edition + file.fileName();
        if (!QFile::exists(copy) && !QFile::copy(file.absoluteFilePath(), copy))
            return false;
    }
    return win::Registry().setString(win::Hive::LocalMachine, QStringLiteral("SOFTWARE\\Vemuro_582_dt"),
                                     QStringLiteral("InstallDir"), edition);
}

bool HallWorld::start() {
    const QString data = QStringLiteral(KX_PROGRAM_DIR "/service-data");
    if (!copyTree(data + QStringLiteral("/apks"), servedDir() + QStringLiteral("/apks")) ||
        !copyTree(data + QStringLiteral("/files"), servedDir() + QStringLiteral("/files")))
        return false;
    if (!QFile::link(QStringLiteral(KX_PROGRAM_DIR "/libMorvane.so"), programDir() + QStringLiteral("/libMorvane.so")))
        return false;
    m_service = std::make_unique<LocalService>(servedDir(), m_root->deploymentIni());
    if (!m_service->start())
        return false;
    m_root->setServiceHost(m_service->host());
    return true;
}

void HallWorld::writeControl(const QByteArray &ini) const {
    QFile control(QFile::decodeName(qgetenv("KX_MORV_CONTROL")));
    if (!control.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the emulator controls");
    // Quick emulator operations unless a test asks otherwise.
    control.write(ini + "\n[DotNet]\ndelay=300\n[VemuroPlayer]\nstartDelay=0\n");
}

QVector<QJsonObject> HallWorld::trace() const {
    QVector<QJsonObject> lines;
    QFile file(QFile::decodeName(qgetenv("KX_MORV_TRACE")));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // Splitting leaves an empty piece after a final newline, and a line still being written may be
    // cut short; neither parses to an object, so both are dropped, and a later call can pick up
    // the finished line.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!entry.isEmpty())
            lines << entry;
    }
    return lines;
}

QVector<QJsonObject> HallWorld::trace(const QString &kind, const QString &name) const {
    QVector<QJsonObject> lines;
    for (const QJsonObject &line : trace()) {
        if (line.value(QStringLiteral("kind")).toString() == kind &&
            line.value(QStringLiteral("name")).toString() == name)
            lines << line;
    }
    return lines;
}

void HallWorld::writeSettings(bool useEngine) const {
    QDir().mkpath(programDir() + QStringLiteral("/xml"));
    // QSettings writes its values out at the latest when it is destroyed at the end of this
    // function, so the file is sure to hold them only after the return.
    QSettings ini(programDir() + QStringLiteral("/xml/DefaultSetting.ini"), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/settings/bosskey"), 49);
    ini.setValue(QStringLiteral("/settings/isAutoStart"), false);
    ini.setValue(QStringLiteral("/settings/minWhenClosed"), false);
    ini.setValue(QStringLiteral("/settings/hideWhenGameStartUp"), false);
    ini.setValue(QStringLiteral("/settings/installationPackagePath"), downloadDir());
    ini.setValue(QStringLiteral("/settings/holdType"), 2);
    ini.setValue(QStringLiteral("/settings/quitConfirm"), false);
    ini.setValue(QStringLiteral("/settings/useXunlei"), useEngine);
    ini.setValue(QStringLiteral("/settings/resolution"), 0);
}

QVector<QJsonObject> HallWorld::samples() {
    QVector<QJsonObject> list;
    for (const QJsonValue &value : readArray(QStringLiteral(KX_PROGRAM_DIR "/service-data/apks/apks.json")))
        list << value.toObject();
    return list;
}

QJsonObject HallWorld::newestSample(const QString &package) {
    QJsonObject newest;
    for (const QJsonObject &apk : samples()) {
        // A missing versionCode counts as 0, and >= lets the later entry win a tie: codes 3, 5, 5
        // give the second 5. A package not listed gives an empty object.
        if (apk.value(QStringLiteral("package")).toString() == package &&
            apk.value(QStringLiteral("versionCode")).toInt() >= newest.value(QStringLiteral("versionCode")).toInt())
            newest = apk;
    }
    return newest;
}

QString HallWorld::servedPackagePath(const QString &package) const {
    return servedDir() + QStringLiteral("/apks/") + newestSample(package).value(QStringLiteral("file")).toString();
}

int HallWorld::serverId(const QString &package) {
    QStringList packages;
    for (const QJsonObject &apk : samples()) {
        const QString name = apk.value(QStringLiteral("package")).toString();
        if (!packages.contains(name))
            packages << name;
    }
    // indexOf counts from 0 and gives -1 for an unknown package: files of a, a, b give a 1 and b
    // 2, and anything else 0.
    return int(packages.indexOf(package)) + 1;
}

int HallWorld::usageReports(const QString &event, int gameId) const {
    int reports = 0;
    for (const QJsonObject &request : m_service->requestsTo(QStringLiteral("/pv"))) {
        const QUrlQuery query(request.value(QStringLiteral("query")).toString());
        if (query.queryItemValue(QStringLiteral("currevent")) == event &&
            (gameId < 0 || query.queryItemValue(QStringLiteral("gameid")) == QString::number(gameId)))
            ++reports;
    }
    return reports;
}

MorvGameListItem *HallWorld::rowOf(MorvLudoraEx &hall, const QString &package) {
    auto *list = hall.findChild<QListWidget *>(QStringLiteral("gameListWidget"));
    for (int i = 0; list && i < list->count(); ++i) {
        // Rows whose widget is of another type cast to null and are passed over; a hall without
        // the list gives null.
        auto *item = qobject_cast<MorvGameListItem *>(list->itemWidget(list->item(i)));
        if (item && item->apkInfo()->packagename == package)
            return item;
    }
    return nullptr;
}

DialogResponder::DialogResponder(const QString &dialogName, const QString &buttonName)
    : m_dialogName(dialogName), m_buttonName(buttonName) {
    // The timer also fires inside the nested event loop of a modal dialog, which is how a dialog
    // gets answered while the code that opened it is blocked.
    connect(&m_timer, &QTimer::timeout, this, &DialogResponder::poll);
    m_timer.start(50);
    qApp->installEventFilter(this);
}

// Also counts dialogs that open and close between two polls. isWindow() leaves out child widgets
// of the same name; returning false lets the event go on to its receiver.
bool DialogResponder::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == m_dialogName &&
        static_cast<QWidget *>(watched)->isWindow())
        ++shown;
    return false;
}

void DialogResponder::poll() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() != m_dialogName || !window->isVisible())
            continue;
        auto *button = window->findChild<QAbstractButton *>(m_buttonName);
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        const auto *content = window->findChild<QLabel *>(QStringLiteral("lb_content"));
        if (!content)
            content = window->findChild<QLabel *>(QStringLiteral("lb_title"));
        const QString text = content ? content->text() : QString();
        // On false the dialog stays open and is asked about again at the next tick.
        if (!answerWhen(text))
            continue;
        // The text is stored before the click, which may close the dialog and destroy its labels.
        // A dialog with neither label is clicked without leaving an entry.
        if (content)
            answered << text;
        QTest::mouseClick(button, Qt::LeftButton);
    }
}
