// Child process for the platform tests: the other side of cross-process cases.
#include "win/NamedMutex.h"
#include "win/Registry.h"
#include "win/ReplacingSaveFile.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

void sleepForever() {
    for (;;)
        QThread::sleep(60);
}

int registryWrite(const QStringList &args) {
    // registry-write <db> <tag> <count>: values of its own in a shared key and keys of its own.
    win::Registry reg(args.value(0));
    const QString tag = args.value(1);
    const int count = args.value(2).toInt();
    for (int i = 0; i < count; ++i) {
        const bool ok =
            reg.setDWord(win::Hive::LocalMachine, QStringLiteral("SOFTWARE\\Shared"), tag + QString::number(i),
                         quint32(i)) &&
            reg.setString(win::Hive::LocalMachine, QStringLiteral("SOFTWARE\\%1\\Sub%2").arg(tag).arg(i % 7),
                          QStringLiteral("v%1").arg(i), tag);
        if (!ok) {
            fprintf(stderr, "%s\n", qPrintable(reg.lastError()));
            return 1;
        }
    }
    return 0;
}

// save-hold <path> <content>: a save under way until a line comes on stdin, then committed.
int saveHold(const QStringList &args) {
    win::ReplacingSaveFile file(args.value(0));
    if (!file.open() || !file.write(args.value(1).toUtf8())) {
        fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    printf("open\n");
    fflush(stdout);
    char line[64];
    if (!fgets(line, sizeof line, stdin) || !file.commit()) {
        fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

// descriptors <file>: writes one line per descriptor above stderr that the program was started
// with, "<fd> <target>", to file (made for it once the list is taken).
int descriptors(const char *file) {
    DIR *list = ::opendir("/proc/self/fd");
    if (!list)
        return 1;
    std::string lines;
    while (const dirent *entry = ::readdir(list)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(list))
            continue;
        char target[4096] = {};
        const ssize_t size =
            ::readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
        lines += std::to_string(fd) + ' ' + (size > 0 ? target : "?") + '\n';
    }
    ::closedir(list);
    FILE *out = std::fopen(file, "w");
    if (!out)
        return 1;
    std::fputs(lines.c_str(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Before the application opens descriptors of its own.
    if (argc > 2 && std::strcmp(argv[1], "descriptors") == 0)
        return descriptors(argv[2]);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    QTextStream out(stdout);
    if (command == QLatin1String("registry-write"))
        return registryWrite(args);
    if (command == QLatin1String("save-hold"))
        return saveHold(args);
    if (command == QLatin1String("mutex-hold")) {
        win::NamedMutex mutex(args.value(0));
        out << (mutex.tryLock() ? "held" : "busy") << Qt::endl;
        sleepForever();
    }
    if (command == QLatin1String("ignore-term")) {
        std::signal(SIGTERM, SIG_IGN);
        out << "ready" << Qt::endl;
        sleepForever();
    }
    if (command == QLatin1String("sleep")) {
        QThread::msleep(args.value(0).toULong());
        return 0;
    }
    if (command == QLatin1String("echo")) {
        for (const QString &a : args)
            out << '[' << a << ']' << '\n';
        return args.size();
    }
    fprintf(stderr, "unknown command\n");
    return 100;
}
