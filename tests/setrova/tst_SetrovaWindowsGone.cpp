// Setrova on an X server of the test's own, its windows destroyed by another X client: a
// destroyed wizard ends the installer and frees the one-wizard lock for the next one, after
// an install it had started has finished; a destroyed quit question counts as "no", and the
// wizard goes on answering.
#include "CInstallationFrameWnd.h"
#include "InstallerFixture.h"
#include "PrivateDisplay.h"
#include "TestEnvironment.h"
#include "TestWait.h"
#include "UninstallEntry.h"
#include "XWindowRequests.h"

#include <win/Processes.h>
#include <win/WindowDirectory.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

const QString kWizard = QStringLiteral("Kestrix助手安装向导");
const QString kWizardClass = QStringLiteral("InstallationMainWnd");
const QString kBox = QStringLiteral("Kestrix助手提示弹窗");
const QString kBoxClass = QStringLiteral("MessageBoxMainWnd");
// Generous: a loaded machine starts programs slowly.
constexpr int kWindowMs = 60000;

} // namespace

class TestSetrovaWindowsGone : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void destroyedWizardEndsTheInstaller();
    void destroyedQuitQuestionCountsAsNo();
    void destroyedWizardFinishesTheInstallFirst();

private:
    QProcess *start();
    // The shown window of that title and class, once the server shows it: its entry, or none.
    std::optional<win::WindowEntry> waitForWindow(const QString &title, const QString &className,
                                                  quint64 otherThan = 0);

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_installer;
    QList<QProcess *> m_started;
};

void TestSetrovaWindowsGone::initTestCase() {
    QVERIFY(PrivateDisplay::current());
}

void TestSetrovaWindowsGone::init() {
    m_root = std::make_unique<TestSystemRoot>();
    // Usage reports go nowhere (a closed port), quickly.
    m_root->setDeploymentValue(QStringLiteral("UsageLogHost"), QStringLiteral("127.0.0.1:9"));
    m_dir = std::make_unique<QTemporaryDir>();
    m_installer = m_dir->filePath(QStringLiteral("Setrova_77.exe"));
    QVERIFY(QFile::copy(QStringLiteral(SETROVA_EXE), m_installer));
}

void TestSetrovaWindowsGone::cleanup() {
    for (QProcess *process : qAsConst(m_started)) {
        if (process->state() != QProcess::NotRunning) {
            win::terminateProcess(process->processId(), 3000);
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_started.clear();
}

QProcess *TestSetrovaWindowsGone::start() {
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(m_installer, QStringList());
    m_started << process;
    return process;
}

std::optional<win::WindowEntry> TestSetrovaWindowsGone::waitForWindow(const QString &title, const QString &className,
                                                                      quint64 otherThan) {
    QDeadlineTimer deadline(kWindowMs);
    while (!deadline.hasExpired()) {
        for (const win::WindowEntry &entry : win::WindowDirectory::enumerate()) {
            if (entry.title == title && entry.className == className && entry.visible && entry.nativeId &&
                entry.nativeId != otherThan && isViewable(entry.nativeId))
                return entry;
        }
        QTest::qWait(50);
    }
    return std::nullopt;
}

void TestSetrovaWindowsGone::destroyedWizardEndsTheInstaller() {
    QProcess *first = start();
    const auto wizard = waitForWindow(kWizard, kWizardClass);
    QVERIFY(wizard);
    QVERIFY(destroyWindow(wizard->nativeId));
    WAIT_COMPARE(first->state(), QProcess::NotRunning, kWindowMs);
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    // The lock went with it: the next installer opens its wizard.
    QProcess *second = start();
    QVERIFY(waitForWindow(kWizard, kWizardClass));
    QCOMPARE(second->state(), QProcess::Running);
}

void TestSetrovaWindowsGone::destroyedQuitQuestionCountsAsNo() {
    QProcess *setrova = start();
    const auto wizard = waitForWindow(kWizard, kWizardClass);
    QVERIFY(wizard);
    QVERIFY(win::WindowDirectory::post(wizard->handle, win::WM_CLOSE));
    const auto question = waitForWindow(kBox, kBoxClass);
    QVERIFY(question);
    QVERIFY(destroyWindow(question->nativeId));
    // The box has gone once its entry has; the wizard stays, and asks again at the next close.
    WAIT_VERIFY(!win::WindowDirectory::entry(question->handle), kWindowMs);
    QCOMPARE(setrova->state(), QProcess::Running);
    QVERIFY(win::WindowDirectory::post(wizard->handle, win::WM_CLOSE));
    QVERIFY(waitForWindow(kBox, kBoxClass, question->nativeId));
    QCOMPARE(setrova->state(), QProcess::Running);
    // A wizard destroyed while it asks takes its question with it.
    QVERIFY(destroyWindow(wizard->nativeId));
    WAIT_COMPARE(setrova->state(), QProcess::NotRunning, kWindowMs);
    QCOMPARE(setrova->exitCode(), 0);
}

void TestSetrovaWindowsGone::destroyedWizardFinishesTheInstallFirst() {
    // The payload comes through a pipe the test holds: the install waits there until the
    // window has gone.
    const QString payload = m_dir->filePath(QStringLiteral("payload.7z"));
    const QString pipe = m_dir->filePath(QStringLiteral("payload.pipe"));
    QVERIFY(InstallerFixture::writePayload(payload));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    InstallerEnvironment environment;
    environment.channelId = "77";
    environment.payload = pipe;
    environment.freeBytes = [](const QString &) { return qint64(1) << 40; };
    CInstallationFrameWnd window(environment);
    QVERIFY(window.create(kWizard));

    bool destroyed = false;
    bool endedByDestroy = true;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, &window, [&] {
        if (destroyed || !window.isVisible() || !isViewable(window.winId()))
            return;
        if (!window.isWorkerRunning() && !InstallerFixture::click(&window, QStringLiteral("quicksetupbtn")))
            return;
        if (window.currentPage() == 2 && window.isWorkerRunning())
            destroyed = destroyWindow(window.winId());
    });
    step.start(50);
    // Only a window that outlived its destruction is still open by then.
    QTimer::singleShot(kWindowMs, &window, [&] {
        endedByDestroy = false;
        window.closeWindow(0);
    });
    window.showModal();
    step.stop();
    const bool installRan = window.isWorkerRunning();

    std::thread feed([&] {
        QFile source(payload);
        QFile target(pipe);
        if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly))
            target.write(source.readAll());
    });
    window.waitForWorker();
    feed.join();
    QVERIFY(destroyed);
    QVERIFY(endedByDestroy);
    QVERIFY(installRan);
    // The install ran to its end after the window had gone.
    const QString folder = InstallPathRules::programFolder(window.installRoot());
    QVERIFY(QFileInfo(folder + QStringLiteral("/KX.exe")).isExecutable());
    QString icon;
    QVERIFY(ReadUninstallValue(QStringLiteral("DisplayIcon"), &icon));
    QCOMPARE(icon, folder + QStringLiteral("/KX.exe"));
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestSetrovaWindowsGone)
#include "tst_SetrovaWindowsGone.moc"
