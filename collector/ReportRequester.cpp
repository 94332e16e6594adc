/*
 * Turns one usage event into a query string and sends it to the usage-log host as a single HTTP
 * GET. sendUsageReport checks the host, has reportPath join the common fields and the event's own
 * values, and maps the outcome of the transfer to 1, 0 or -1. Each text passes through
 * encodeQueryValue on the way. The host is the only state kept between calls.
 */
#include "ReportRequester.h"

#include <win/HttpGet.h>

namespace {

const int kConnectTimeoutMs = 10000;
const int kTransferTimeoutMs = 30000;
const qint64 kReplyLimit = 4096;

bool isWhiteSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 0x7F and up covers DEL and each byte of a UTF-8 multi-byte character. '%' and '+' are escaped
// because they stand for an escape and a space in the result.
bool needsEscape(unsigned char c) {
    return c < 0x20 || c >= 0x7F || c == '&' || c == '#' || c == '=' || c == '+' || c == '%';
}

} // namespace

ReportRequester::ReportRequester(const QString &usageLogHost) : m_host(usageLogHost) {}

QByteArray ReportRequester::encodeQueryValue(const std::string &systemText) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = QString::fromLocal8Bit(systemText.data(), int(systemText.size())).toUtf8();
    QByteArray encoded;
    encoded.reserve(utf8.size());
    for (const char ch : utf8) {
        // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xC3 gives hex[12] and hex[3],
        // "%C3". The text "a b&c" comes out as "a+b%26c".
        const auto c = static_cast<unsigned char>(ch);
        // Tested first, or a tab would become %09 instead of '+'.
        if (isWhiteSpace(c)) {
            encoded += '+';
        } else if (needsEscape(c)) {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        } else {
            encoded += ch;
        }
    }
    return encoded;
}

QByteArray ReportRequester::reportPath(const UsageEvent *previous, const UsageEvent &event,
                                       const ReportFields &fields) {
    QByteArray path = "/pv";
    char separator = '?';
    const auto add = [&](const char *key, const QByteArray &value) {
        path += separator;
        path += key;
        path += '=';
        path += value;
        separator = '&';
    };
    const auto addText = [&](const char *key, const std::string &value) { add(key, encodeQueryValue(value)); };

    addText("appkey", fields.appkey);
    addText("product", fields.product);
    addText("source", fields.source);
    addText("ver", fields.ver);
    addText("userid", fields.userid);
    addText("mac", fields.mac);
    addText("sessionid", fields.sessionid);
    addText("currevent", event.name);
    // Without a predecessor the key is still sent, with an empty value.
    addText("preevent", previous ? previous->name : std::string());
    add("ol", QByteArray::number(event.duration));
    addText("os", fields.os);
    addText("sr", fields.sr);
    addText("ln", fields.ln);
    if (event.gameId != -1)
        add("gameid", QByteArray::number(event.gameId));
    if (!event.data.empty())
        addText("source2", event.data);
    return path;
}

int ReportRequester::sendUsageReport(const UsageEvent *previous, const UsageEvent &event, const ReportFields &fields) {
    // Checked on every call; the worker treats -1 like 0, as a failed event.
    if (!win::HostPort::parse(m_host).valid)
        return -1;
    win::HttpRequest request;
    request.host = m_host;
    // The path is pure ASCII after encoding, so Latin-1 keeps it byte for byte.
    request.pathAndQuery = QString::fromLatin1(reportPath(previous, event, fields));
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.timeoutMs = kTransferTimeoutMs;
    request.maxBodyBytes = kReplyLimit;
    request.followRedirects = false;
    const win::HttpResponse response = win::HttpGet::get(request);
    // The reply is not read: a completed transfer is a delivered report.
    return response.transportOk && !response.bodyTooLarge ? 1 : 0;
}
