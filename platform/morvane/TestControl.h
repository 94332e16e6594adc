#pragma once
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <optional>

// Scripted results and delays, and the trace of calls and events, for tests of the programs
// that use the edition. Read from KX_MORV_CONTROL, else <data folder>/control.ini, at every
// call (a test may change it while programs run):
//   [Morv_InstallApk]
//   results=102,0     ; one per call in this process, in order; then `result`, if any
//   result=0          ; a non-zero result makes the operation fail with it and do nothing
//   delay=1500        ; milliseconds from the call to the completion event
//   [Trace]
//   file=/tmp/trace.jsonl   ; KX_MORV_TRACE overrides
// The tools use their name without ".exe" as section (e.g. [VM-DeployTool_Uninstaller]).
// Thread-safe.
class TestControl {
public:
    static TestControl &instance();

    // The scripted result of the next call of entry, if any (consumes one "results" item).
    std::optional<int> nextResult(const QString &entry);
    int delayMs(const QString &entry, int fallback);
    // An integer setting of the section (e.g. [VemuroPlayer] startDelay).
    int value(const QString &entry, const QString &key, int fallback);

    // Appends one JSON line {"ms","pid","proc","kind","name",...fields} to the trace file.
    void trace(const QString &kind, const QString &name, const QJsonObject &fields = {});

private:
    TestControl() = default;
    QString controlPath() const;
    QString tracePath() const;

    QMutex m_mutex;
    QHash<QString, int> m_consumed;
};
