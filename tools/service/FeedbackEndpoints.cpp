#include "Service.h"

#include <QJsonDocument>
#include <QJsonObject>

// The feedback service: the uninstaller sends the user's reason with one GET of
// /feedback/ajaxSubmit (appid, type, content, qq, email). The request log keeps the raw query
// for the tests; the uninstaller reads no reply, so a short JSON answer is all it gets.
void registerFeedbackEndpoints(Service &service) {
    service.server().Get("/feedback/ajaxSubmit", [](const httplib::Request &req, httplib::Response &res) {
        QJsonObject answer;
        if (!req.has_param("appid") || !req.has_param("type") || !req.has_param("content")) {
            res.status = 400;
            answer.insert(QStringLiteral("code"), -1);
            answer.insert(QStringLiteral("msg"), QStringLiteral("appid, type and content are required"));
        } else {
            answer.insert(QStringLiteral("code"), 0);
            answer.insert(QStringLiteral("msg"), QStringLiteral("ok"));
        }
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}
