#pragma once
#include "InstallPathRules.h"

#include <skin/SkinWindow.h>

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class ChannelGameLookup;

namespace skin {
class Button;
class Edit;
class Label;
class Option;
class TabLayout;
} // namespace skin

// What the installer window works with; the program passes its own, tests their fixtures.
struct InstallerEnvironment {
    QByteArray channelId;
    QString skinZip = QStringLiteral(":/ZIPRES/132");
    QString payload = QStringLiteral(":/ZIP/131");
    InstallPathRules::FreeBytes freeBytes = InstallPathRules::systemFreeBytes;
    // The folder picker: the folder chosen, empty when the user cancels. Default: the desktop's.
    std::function<QString(QWidget *owner)> pickFolder;
};

// The installer's wizard: quick install (page 0), custom install (1), installing (2) and
// starting (3). It looks the channel's game up when it opens and runs the install worker
// when the user starts the install; the worker closes it at the end with result 1. After a
// failed install the close button and the system's close command end it without a question.
class CInstallationFrameWnd : public skin::SkinWindow {
public:
    static constexpr int ProgressTimerId = 111;

    explicit CInstallationFrameWnd(InstallerEnvironment environment);
    ~CInstallationFrameWnd() override;

    bool StartInstall();
    // From any thread; one box at a time: while one is open anywhere, returns 0 at once.
    int ShowMessageBox(const QString &text, int fontIndex, bool showCancel);
    int ShowNotice(const QString &text) { return ShowMessageBox(text, 3, false); }
    // Runs events until a started install worker has ended; its notices are no longer shown.
    void waitForWorker();

    QString installRoot() const { return m_installRoot; }
    bool quickInstall() const { return m_quickInstall; }
    quint32 progressValue() const { return m_progressValue; }
    int currentPage() const;
    bool isWorkerRunning() const;
    // The worker ended on a failure: every close ends the installer at once. Known as soon as
    // its thread has ended, before the thread's end reaches this window's event loop.
    bool installFailed() const;

protected:
    void notify(const skin::SkinNotify &notification) override;
    void onTimer(int id) override;
    std::optional<qint64> handleMessage(const skin::SkinMessage &message) override;
    std::optional<int> onSystemClose() override;

private:
    class WorkerBridge;

    void initWindow();
    void startLookup();
    void onClick(const QString &name);
    void changeInstallRoot();
    bool askToQuit();
    void showGameIcon(const QString &path);
    void showGameName(const QByteArray &utf8Name);
    void setProgressFrame();

    InstallerEnvironment m_env;
    QString m_installRoot;
    bool m_quickInstall = true;
    quint32 m_progressValue = 0;
    QThread *m_workerThread = nullptr;
    QThread *m_lookupThread = nullptr;
    std::unique_ptr<ChannelGameLookup> m_lookup;
    std::unique_ptr<WorkerBridge> m_bridge;
    std::atomic<bool> m_quitting{false};
    bool m_closeWhenWorkerEnds = false;
    // The worker's exit code, set as its thread ends.
    std::shared_ptr<std::atomic<int>> m_workerExitCode = std::make_shared<std::atomic<int>>(0);

    skin::TabLayout *m_tab = nullptr;
    skin::Edit *m_setupPath = nullptr;
    skin::Option *m_terms = nullptr;
    skin::Option *m_shortcut = nullptr;
    skin::Option *m_quickStart = nullptr;
    skin::Button *m_process = nullptr;
    skin::Label *m_progressText = nullptr;
    skin::Label *m_over = nullptr;
    skin::Label *m_game = nullptr;
    skin::Control *m_icon = nullptr;
};
