#pragma once
#include <CloseProcess.h>
#include <DownFile.h>
#include <UpgradeService.h>

#include <QStringList>
#include <functional>

// What a run of Update works with. The defaults are the running program's own; tests give
// their own folders and disk.
struct UpdaterEnvironment {
    QStringList arguments;                                // the command line, program path included
    QString exeFolder;                                    // the program folder (empty: the running executable's)
    QString tempFolder;                                   // for the unpacking (empty: the system's Temp folder)
    QString settingsFolder;                               // holds PathInfo (empty: the current folder)
    std::function<qint64(const QString &path)> freeBytes; // -1 when unknown
    std::function<bool()> trayAvailable;                  // a system tray to hide the window in
    CloseProcess::Timing closeTiming;
    int downloadStallMs = DownFile::DefaultStallTimeoutMs; // a package download receiving nothing this long fails
    UpgradeService service;

    static UpdaterEnvironment fromProcess();
};
