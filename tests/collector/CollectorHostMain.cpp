// A host program of the collector for the tests: runs the named steps in order and prints
// what they give, one line each.
#include "Collector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

// The steps share one process, so a later step meets whatever the collector kept from an earlier
// one: `source remove source` asks again after the file is gone.
int main(int argc, char **argv) {
    // The link names the running binary, so the folder doesn't depend on the working directory or
    // on how the program was started.
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "source") == 0) {
            std::printf("source:%s\n", channelSource());
        } else if (std::strcmp(argv[i], "remove") == 0) {
            QFile::remove(QDir(folder).filePath(QStringLiteral("channel.dat")));
        } else if (std::strcmp(argv[i], "take") == 0) {
            std::vector<std::string> ids;
            takeChannelList(ids);
            std::printf("take:");
            // The bar goes before each id but the first: 77 and 78 give `take:77|78`, no ids give
            // `take:`.
            for (size_t n = 0; n < ids.size(); ++n)
                std::printf(n ? "|%s" : "%s", ids[n].c_str());
            std::printf("\n");
        } else if (std::strcmp(argv[i], "report") == 0) {
            collectorStart();
            collectorSetSource(channelSource());
            collectorEvent("client_start_success", -1, nullptr);
            collectorEvent("client_exit", -1, nullptr);
            collectorStop();
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            return 2;
        }
        // Output to a pipe is buffered in blocks; flushing keeps the lines of finished steps if a
        // later one crashes.
        std::fflush(stdout);
    }
    return 0;
}
