#pragma once
// The maker's services on loopback, for the run command and the tests.
#include <httplib.h>
#include <QString>
#include <functional>
#include <mutex>

class RequestLog;
class FaultTable;

struct ServiceOptions {
    int port = 0;            // 0: pick a free port (printed on stdout as "port <n>")
    QString root;            // served files and the sample catalogue live here
    QString logPath;         // request log, one JSON object per line; empty: none
    QString deploymentIni;   // keys the service checks signatures with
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

    bool listen();    // binds; false when the port is taken
    int port() const { return m_port; }
    void run();       // blocks until stop()
    void stop();

private:
    ServiceOptions m_options;
    httplib::Server m_server;
    int m_port = 0;
};

// Endpoint groups: each lives in its own file and is added to registerAllEndpoints().
void registerAllEndpoints(Service &service);
