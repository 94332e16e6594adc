#include "Service.h"

#include "FaultInjection.h"
#include "FaultTable.h"
#include "FileServing.h"
#include "RequestLog.h"
#include "win/IniText.h"

#include <QFile>
#include <QStringList>
#include <chrono>
#include <limits>
#include <thread>

namespace {

// Enough workers that idle keep-alive connections and slow downloads never starve a request.
constexpr size_t kWorkerThreads = 32;
constexpr size_t kKeepAliveRequests = 100000;
const std::string kControlPrefix = "/__control/";

// The truncation or stall chosen for the request this worker thread is answering; applied once
// the response headers are final.
thread_local qint64 t_truncateAfter = -1;
thread_local qint64 t_stallAfter = -1;
thread_local qint64 t_padTo = -1;
thread_local bool t_chunked = false;
thread_local bool t_gzip = false;

bool readNumber(const httplib::Request &req, const char *key, qint64 minimum, qint64 maximum, qint64 *value) {
    if (!req.has_param(key))
        return true;
    bool ok = false;
    *value = QString::fromStdString(req.get_param_value(key)).toLongLong(&ok);
    return ok && *value >= minimum && *value <= maximum;
}

} // namespace

Service::Service(ServiceOptions options)
    : m_options(std::move(options)), m_log(std::make_unique<RequestLog>(m_options.logPath)),
      m_faults(std::make_unique<FaultTable>()) {
    m_error = m_log->error();
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_server.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return beforeRouting(req, res); });
    m_server.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (t_padTo >= 0)
            FaultInjection::padBody(res, t_padTo, t_chunked, t_gzip);
        if (t_truncateAfter >= 0)
            FaultInjection::truncateBody(res, t_truncateAfter);
        else if (t_stallAfter >= 0)
            FaultInjection::stallBody(req, res, t_stallAfter, m_stopping);
        t_truncateAfter = -1;
        t_stallAfter = -1;
        t_padTo = -1;
    });
    // Without SO_REUSEPORT (the library's default): a second service on a taken port must fail,
    // not share the port and get half of the requests.
    m_server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A reply goes out as headers, then body: with Nagle's algorithm the body of every reply on a
    // kept-open connection waits for the client's delayed acknowledgement of the headers.
    // Accepted connections inherit the option from the listening socket.
    m_server.set_tcp_nodelay(true);
    // The library closes a connection after five requests by default; measuring clients keep one open.
    m_server.set_keep_alive_max_count(kKeepAliveRequests);
    registerControlEndpoints();
}

Service::~Service() = default;

QString Service::deploymentValue(const QString &key, const QString &fallback) const {
    // The same reading as the programs' win::DeploymentSettings, but of the file we were given.
    QFile file(m_options.deploymentIni);
    win::IniText ini;
    if (!file.open(QIODevice::ReadOnly) || !ini.parse(file.readAll()))
        return fallback;
    const win::IniText::Group *group = ini.group(QStringLiteral("Deployment"), Qt::CaseInsensitive);
    const QString *value = group ? win::IniText::find(*group, key, Qt::CaseInsensitive) : nullptr;
    if (!value)
        return fallback;
    const bool quoted = value->size() >= 2 && value->startsWith(QLatin1Char('"')) && value->endsWith(QLatin1Char('"'));
    return quoted ? value->mid(1, value->size() - 2) : *value;
}

void Service::serveFile(const httplib::Request &req, httplib::Response &res, const QString &absolutePath) {
    FileServing::serve(req, res, absolutePath);
}

httplib::Server::HandlerResponse Service::beforeRouting(const httplib::Request &req, httplib::Response &res) {
    t_truncateAfter = -1;
    t_stallAfter = -1;
    t_padTo = -1;
    if (req.path.compare(0, kControlPrefix.size(), kControlPrefix) == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    m_log->append(req);
    const std::optional<Fault> fault = m_faults->take(QString::fromStdString(req.path));
    if (!fault)
        return httplib::Server::HandlerResponse::Unhandled;
    if (fault->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault->drop) {
        FaultInjection::dropConnection(req);
        return httplib::Server::HandlerResponse::Handled;
    }
    t_truncateAfter = fault->truncateAfter;
    t_stallAfter = fault->stallAfter;
    t_padTo = fault->padTo;
    t_chunked = fault->chunked;
    t_gzip = fault->gzip;
    if (fault->status > 0) {
        res.status = fault->status;
        res.set_content("injected fault\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void Service::registerControlEndpoints() {
    m_server.Get(kControlPrefix + "fault", [this](const httplib::Request &req, httplib::Response &res) {
        qint64 status = 0, truncate = -1, delay = 0, drop = 0, count = 0, stall = -1, pad = -1, chunked = 0, gzip = 0;
        const std::string path = req.get_param_value("path");
        if (path.empty() || path[0] != '/' || !readNumber(req, "status", 0, 599, &status) ||
            !readNumber(req, "truncate", 0, std::numeric_limits<qint64>::max(), &truncate) ||
            !readNumber(req, "delay", 0, 600000, &delay) || !readNumber(req, "drop", 0, 1, &drop) ||
            !readNumber(req, "count", 0, 1000000, &count) ||
            !readNumber(req, "stall", 0, std::numeric_limits<qint64>::max(), &stall) ||
            !readNumber(req, "pad", 0, std::numeric_limits<qint64>::max(), &pad) ||
            !readNumber(req, "chunked", 0, 1, &chunked) || !readNumber(req, "gzip", 0, 1, &gzip) ||
            (status > 0 && status < 100) || (truncate >= 0 && stall >= 0)) {
            res.status = 400;
            res.set_content("usage: fault?path=/p[&status=code][&truncate=bytes|&stall=bytes][&delay=ms][&drop=1]"
                            "[&count=n][&pad=bytes[&chunked=1][&gzip=1]]\n",
                            "text/plain");
            return;
        }
        m_faults->set(QString::fromStdString(path), Fault{int(status), truncate, int(delay), drop != 0, int(count),
                                                          stall, pad, chunked != 0, gzip != 0});
        res.set_content("ok\n", "text/plain");
    });
    m_server.Get(kControlPrefix + "clear", [this](const httplib::Request &, httplib::Response &res) {
        m_faults->clear();
        res.set_content("ok\n", "text/plain");
    });
}

bool Service::listen() {
    if (!m_error.isEmpty())
        return false;
    // Registered last: httplib takes the first matching route, so endpoint groups win.
    m_server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        const QString path = FileServing::resolve(m_options.root, req.path);
        if (path.isEmpty()) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        serveFile(req, res, path);
    });
    const std::string host = "127.0.0.1";
    if (m_options.port == 0)
        m_port = m_server.bind_to_any_port(host);
    else
        m_port = m_server.bind_to_port(host, m_options.port) ? m_options.port : 0;
    if (m_port <= 0)
        m_error = QStringLiteral("cannot listen on %1:%2").arg(QString::fromStdString(host)).arg(m_options.port);
    return m_port > 0;
}

void Service::run() {
    m_server.listen_after_bind();
}

void Service::stop() {
    *m_stopping = true;
    m_server.stop();
}
