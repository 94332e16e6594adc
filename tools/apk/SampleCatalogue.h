#pragma once
#include "ApkWriter.h"

#include <QString>
#include <QVector>

// The sample games of the local catalogue.
QVector<SampleApp> sampleApps();

// Writes every sample as <dir>/<package>-<versionCode>.apk, its icon as <dir>/<package>.png and
// the list <dir>/apks.json (package, label, versionCode, versionName, activity, file, icon, md5, size).
bool writeSampleCatalogue(const QString &dir, QString *error);
