#pragma once
#include "StartChecks.h"

#include <skin/SkinWindow.h>

#include <memory>
#include <thread>

namespace skin {
class CCircleProgressUI;
class Option;
} // namespace skin

// What the uninstaller window works with; the program passes its own, tests their fixtures.
struct UninstallEnvironment {
    QString skinZip = QStringLiteral(":/ZIPRES/110");
    // The uninstaller's own file; its folder is the program folder. Empty: this program.
    QString programPath;
    // One step of the progress animation (100 steps).
    int progressStepMs = 250;
    // Whether a program that must not run during the removal runs.
    ProcessProbe isProcessRunning = IsProcessRunning;
};

// The uninstaller's window: the reason page, the progress page while the removal runs and the
// success page. The uninstall button starts two workers: the feedback worker (sends the chosen
// reason, then animates the progress and shows the success page once the removal has ended)
// and the removal worker (RemovalWorker). Neither close button nor the system's close command
// ends the window while the progress page shows; once the removal is done, every close (the
// close buttons and the system's close command) ends it, and the program deletes the
// uninstaller once the window has gone.
class CUninstallFrameWnd : public skin::SkinWindow {
public:
    explicit CUninstallFrameWnd(UninstallEnvironment environment = {});
    // Stops the feedback worker and waits for both workers.
    ~CUninstallFrameWnd() override;

    // The checks, then the start of both workers. False when a check refused (its box shown)
    // or a start is running or has removed the product already.
    bool StartUninstall();
    // The text of the first selected reason, empty when none is.
    QString SelectedReasonText() const;
    // The removal of the last start ran to its end.
    bool removalDone() const;
    // Runs events until both workers of the last start have ended.
    void waitForWorkers();

    QString programPath() const;
    QString programFolder() const;

protected:
    skin::Control *createControl(const QString &tag) override;
    void notify(const skin::SkinNotify &notification) override;
    std::optional<int> onSystemClose() override;

private:
    struct Run;

    void initWindow();
    skin::Option *selectedReason() const;
    bool progressShown() const;
    void showMessage(const QString &text);
    void showProgressStep(int value, int frame);
    void showSuccessPage();
    void showRemovalFailure(const QString &text);
    void joinWorkers();

    static void FeedbackWorker(skin::SkinWindowHandle window, std::shared_ptr<Run> run, QString address, int stepMs);
    static void RemovalThread(skin::SkinWindowHandle window, std::shared_ptr<Run> run, QString folder, QString self);

    UninstallEnvironment m_env;
    std::shared_ptr<Run> m_run;
    std::thread m_feedbackThread;
    std::thread m_removalThread;

    skin::Option *m_reasons[5] = {};
    skin::Control *m_setupPage = nullptr;
    skin::CCircleProgressUI *m_circle = nullptr;
    skin::Control *m_loading = nullptr;
    skin::Control *m_progressPage = nullptr;
    skin::Control *m_successPage = nullptr;
};
