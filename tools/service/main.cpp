// kx-service: the maker's services on loopback for the run command and the tests.
#include "Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>

// The exit status is 2 for a bad port, 1 when listening fails and 0 once run() returns.
int main(int argc, char *argv[]) {
    // A client that hangs up mid-answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The maker's services on loopback."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                  QStringLiteral("N"), QStringLiteral("18080"));
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Folder of served files."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Request log (JSON lines)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption deployment(
        QStringLiteral("deployment"), QStringLiteral("Deployment settings (signature keys)."), QStringLiteral("FILE"));
    const QCommandLineOption offerUpdate(
        QStringLiteral("offer-update"),
        QStringLiteral("Offer the product the newer version packed at build time (default: it is the newest)."));
    parser.addOptions({port, root, log, deployment, offerUpdate});
    // For --help or an unknown option process() ends the program itself, so nothing below runs in
    // those cases.
    parser.process(app);

    bool portOk = false;
    ServiceOptions options;
    // toInt() gives 0 for text that is not a number, and 0 is also the valid request for a free
    // port, so only portOk tells "abc" from "0".
    options.port = parser.value(port).toInt(&portOk);
    if (!portOk || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "kx-service: bad port %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    // A relative folder is fixed against the working directory here, at startup.
    if (parser.isSet(root))
        options.root = QDir(parser.value(root)).absolutePath();
    options.logPath = parser.value(log);
    options.offerUpdate = parser.isSet(offerUpdate);
    // The default sits beside the executable, so it does not depend on the working directory.
    options.deploymentIni = parser.isSet(deployment)
                                ? parser.value(deployment)
                                : QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini");

    Service service(options);
    registerAllEndpoints(service);
    if (!service.listen()) {
        std::fprintf(stderr, "kx-service: %s\n", qPrintable(service.error()));
        return 1;
    }
    // Printed after listen() so that with --port 0 the line can carry the port picked. Output to a
    // pipe is buffered, so without the flush a waiting parent could miss the line while run() is
    // at work.
    std::printf("port %d\n", service.port());
    std::fflush(stdout);
    service.run();
    return 0;
}
