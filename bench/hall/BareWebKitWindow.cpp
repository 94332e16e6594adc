// bare_webkit_window <url> <title>: a QtWebKit view of the page and nothing else, the measure
// of hall_start_bench. A program of its own, so that it loads no more libraries than it needs.
#include <QApplication>
#include <QWebView>

int main(int argc, char **argv) {
    // As the hall's: widgets painted by the raster engine alone.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QWebView view;
    view.setWindowTitle(QString::fromUtf8(argv[2]));
    view.resize(1174, 778); // the hall's size with its store open
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
