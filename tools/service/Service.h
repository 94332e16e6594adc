#pragma once
// The maker's services on loopback, for the run command and the tests.
#include <QString>
#include <atomic>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>

class RequestLog;
class FaultTable;

struct ServiceOptions {
    int port = 0;             // 0: pick a free port (printed on stdout as "port <n>")
    QString root;             // served files and the sample catalogue live here
    QString logPath;          // request log, one JSON object per line; empty: none
    QString deploymentIni;    // keys the service checks signatures with
    bool offerUpdate = false; // the product's own check is offered the package in <root>/updates/
};

// One HTTP server. Endpoint groups register their handlers on server() before run().
// Every request is logged and passes the fault table before any handler sees it.
class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    httplib::Server &server() { return m_server; }
    const ServiceOptions &options() const { return m_options; }
    QString deploymentValue(const QString &key, const QString &fallback = {}) const;

    // Files under root with Content-Length, Range/206/416.
    void serveFile(const httplib::Request &req, httplib::Response &res, const QString &absolutePath);

    bool listen(); // binds; false when the port is taken or the log cannot be written
    QString error() const { return m_error; }
    int port() const { return m_port; }
    void run(); // blocks until stop()
    void stop();

private:
    httplib::Server::HandlerResponse beforeRouting(const httplib::Request &req, httplib::Response &res);
    void registerControlEndpoints();

    ServiceOptions m_options;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<FaultTable> m_faults;
    // Set by stop(): stalled bodies let their connections go.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    httplib::Server m_server;
    int m_port = 0;
    QString m_error;
};

// Endpoint groups: each lives in its own file and is added to registerAllEndpoints().
void registerAllEndpoints(Service &service);
