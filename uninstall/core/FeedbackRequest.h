#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>

// The user's reason for uninstalling, sent to the feedback service as
//   http://<host>/feedback/ajaxSubmit?appid=TOPXUR&type=3&content=<reason>&qq=&email=
// The reply is not used.
namespace FeedbackRequest {

// The reason as UTF-8 with every byte but ASCII letters, digits and - . _ ~ written as "%" and
// two upper-case hex digits, so no reason can change the query's structure.
QByteArray encodeContent(const QString &reason);
// The whole address for a service host ("host" or "host:port").
QString address(const QString &host, const QString &reason);

} // namespace FeedbackRequest

// One HTTP GET of an "http://host[:port]/object" address: the body when the status is 200, else
// empty. Failures end quietly with what was read so far; no more than 64 KiB of a body is read.
// Blocking; any thread; cancel (optional) may be set from another thread to give up.
QByteArray HttpGetText(const QString &address, const std::atomic<bool> *cancel = nullptr);
