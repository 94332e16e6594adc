#pragma once
#include <QString>
#include <functional>

// True when a running process's executable file name is name, whole and with the same case.
bool IsProcessRunning(const QString &name);
using ProcessProbe = std::function<bool(const QString &exeName)>;

// Why the removal may not start, in the order the user is told: no reason chosen, KX or its
// player running (as isRunning sees it), the updater running, a program folder that is not the
// registered installation holding KX.exe (ProgramFolder). Empty when nothing stands in the way.
QString StartRefusal(bool reasonChosen, const QString &programFolder, const ProcessProbe &isRunning = IsProcessRunning);
