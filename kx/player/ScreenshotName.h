#pragma once
#include <QDateTime>
#include <QString>

// The file the side bar proposes for a screenshot: <folder><title><yyyy_MM_dd_hh_mm_ss>.png, the
// title with every character that cannot stand in a file name (path separators, the characters
// Windows reserves, control characters) replaced by "_", so the proposal stays in folder.
QString screenshotPath(const QString &folder, const QString &title, const QDateTime &when);
