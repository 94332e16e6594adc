#pragma once
#include "ReportFields.h"
#include "UsageEvent.h"

#include <QByteArray>
#include <QString>

// Sends usage reports, one HTTP GET of "/pv" on the usage-log host per event. One requester
// belongs to one worker thread; requesters of different workers run in parallel.
class ReportRequester {
public:
    explicit ReportRequester(const QString &usageLogHost);

    // 1: the transfer completed (whatever the HTTP status); 0: it failed (connect 10 s,
    // total 30 s, a reply over 4096 bytes); -1: the usage-log host setting is unusable.
    int sendUsageReport(const UsageEvent *previous, const UsageEvent &event, const ReportFields &fields);

    // "/pv?appkey=...": every value converted to UTF-8 and encoded by encodeQueryValue.
    static QByteArray reportPath(const UsageEvent *previous, const UsageEvent &event, const ReportFields &fields);
    // White space becomes "+", bytes that would change the query's structure (& # = + %,
    // control and non-ASCII bytes) become %XX with upper-case digits; the rest is unchanged.
    static QByteArray encodeQueryValue(const std::string &systemText);

private:
    QString m_host;
};
