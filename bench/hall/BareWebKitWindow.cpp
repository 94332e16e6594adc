// bare_webkit_window <url> <title>: a window of the hall's size with a QtWebKit view of the page
// where the hall has its store view, and nothing else: the measure of hall_start_bench. A program
// of its own, so that it loads no more libraries than it needs.
#include <QApplication>
#include <QWebView>

int main(int argc, char **argv) {
    // As the hall's: widgets painted by the raster engine alone.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[2]));
    window.resize(1174, 778); // the hall's size with its store open
    QWebView view(&window);
    view.setGeometry(287, 60, 880, 711); // the hall's store view
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    window.show();
    return app.exec();
}
