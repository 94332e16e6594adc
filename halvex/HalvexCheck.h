#pragma once
#include "Halvex.h"

#include <QByteArray>
#include <QString>

// The state of the one background check of the process: the stored callback and its context.
namespace HalvexCheck {
void store(UpgradeCallback callback, void *context);
// Asks the upgrade service on a detached thread and reports to the stored callback.
void start(const QString &url);
// The answer's "type" when it is a JSON object whose "code" is 0; -1 otherwise. Only "code" and
// "type" are read.
int upgradeTypeOf(bool ok, const QByteArray &body);
} // namespace HalvexCheck
