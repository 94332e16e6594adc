#pragma once
#include "EditionState.h"
#include "Morvane.h"
#include "OperationQueue.h"
#include "PackageStore.h"
#include "TestControl.h"
#include "VmController.h"

#include <QJsonArray>
#include <QString>
#include <atomic>

// The library's one engine per process: starts operations on its queue, answers the
// immediate calls from the shared state, and reports completions to the registered callback.
class MorvaneEngine {
public:
    static MorvaneEngine &instance();

    void setCallback(MorvaneEventCallback callback) { m_callback = callback; }

    void launchVm();
    void shutdownVm();
    void installApk(const QString &path, void *context);
    void uninstallApk(const QString &packageName, void *context);
    void launchApp(const QString &packageAndActivity, void *context);
    void installEmulator(const QString &installerPath);
    void shake();
    void goBack();
    int stopApp(const QString &packageName);

    int isAppInstalled(const QString &packageName);
    int packageInfo(const QString &path, MorvanePackageInfo *info);
    int packageIcon(const QString &path);
    bool emulatorInstalled();
    int emulatorVersion(char *buffer, int size);
    bool netFxInstalled();
    int lastDisplayedApp(char *buffer);
    int goHome();
    int volume();
    int setVolume(int volume);
    int refreshMapping();
    int setMappingVisible(bool visible);
    int packagesInfo(MorvanePackageInfo *infos, int capacity);
    int packagesCount();
    int frontendSize(int32_t *width, int32_t *height);
    int setFrontendVisible(bool visible);
    int launchMappingTool();

    // Runs an immediate call: the scripted result when there is one, else fn(); traced.
    int immediate(const char *entry, const QJsonArray &args, const std::function<int()> &fn);

private:
    MorvaneEngine();
    void start(const char *entry, int event, void *context, int defaultDelayMs, bool vmBound, const QJsonArray &args,
               OperationQueue::Work work);
    void deliver(int event, int code, char *data, const QString &entry);

    // First: built inside the engine's construction, so it outlives the engine at exit.
    TestControl &m_control;
    EditionState m_state;
    VmController m_vm;
    PackageStore m_packages;
    std::atomic<MorvaneEventCallback> m_callback{nullptr};
    OperationQueue m_queue; // last: its thread stops before the members it uses go
};
