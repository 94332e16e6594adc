// bench_service_requests [requests] [rounds]: the local service answering a small file, asked
// by libcurl on one kept-open connection and with a new connection for every request, the two
// in turn round by round. Prints the median requests a second of each and their ratio.
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <vector>

namespace {

size_t discard(char *, size_t size, size_t count, void *) {
    return size * count;
}

// Requests a second, or -1 when one failed.
double rate(const QByteArray &url, int requests, bool keepOpen) {
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, keepOpen ? 0L : 1L);
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    for (int i = 0; i < requests && ok; ++i) {
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK &&
             curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    curl_easy_cleanup(curl);
    return ok ? requests / seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TestSystemRoot root;
    LocalService service;
    QFile file(service.filesRoot() + QStringLiteral("/small.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, 'x')) != 1000 || (file.close(), !service.start())) {
        std::fprintf(stderr, "cannot start the local service\n");
        return 1;
    }
    const QByteArray url = QStringLiteral("http://%1/small.txt").arg(service.host()).toLatin1();
    std::vector<double> kept, fresh;
    for (int round = 0; round < rounds; ++round) {
        kept.push_back(rate(url, requests, true));
        fresh.push_back(rate(url, requests, false));
        if (kept.back() < 0 || fresh.back() < 0) {
            std::fprintf(stderr, "a request failed\n");
            return 1;
        }
    }
    std::printf("%d requests of %s, %d rounds\n", requests, url.constData(), rounds);
    std::printf("  one kept-open connection  %8.0f requests/s\n", median(kept));
    std::printf("  a connection each         %8.0f requests/s\n", median(fresh));
    std::printf("  kept-open / a connection each: %.2fx\n", median(kept) / median(fresh));
    return 0;
}
