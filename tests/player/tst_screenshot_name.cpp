// The file a screenshot is proposed under: always inside the capture folder, whatever the title.
#include "ScreenshotName.h"

#include <QFileInfo>
#include <QtTest>

// Each row pairs a title with its expected file name; the test builds the path for one fixed
// moment, compares it whole, then checks its parent folder separately.
class TestScreenshotName : public QObject {
    Q_OBJECT
private slots:
    void staysInTheFolder_data();
    void staysInTheFolder();
};

void TestScreenshotName::staysInTheFolder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Demo"
                           << "Demo2016_03_05_14_07_09.png";
    QTest::newRow("Chinese and blanks") << "驭龙骑士 2"
                                        << "驭龙骑士 22016_03_05_14_07_09.png";
    QTest::newRow("slash and colon") << "Dragon/Rider: 2"
                                     << "Dragon_Rider_ 22016_03_05_14_07_09.png";
    QTest::newRow("reserved characters") << "a\\b*c?d\"e<f>g|h"
                                         << "a_b_c_d_e_f_g_h2016_03_05_14_07_09.png";
    QTest::newRow("control characters") << QString("tab\there\nnew") << "tab_here_new2016_03_05_14_07_09.png";
    // The dots stay: with both slashes turned into underscores, ".._.._up" is a single file name
    // and no longer climbs two folders.
    QTest::newRow("parent folder") << "../../up"
                                   << ".._.._up2016_03_05_14_07_09.png";
    // Chained QString::arg() calls would fill in a %1 or %2 brought by the title.
    QTest::newRow("place markers stay text") << "100%1 %2"
                                             << "100%1 %22016_03_05_14_07_09.png";
    QTest::newRow("empty") << ""
                           << "2016_03_05_14_07_09.png";
}

void TestScreenshotName::staysInTheFolder() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    const QString folder = QStringLiteral("/home/user/Pictures/KXCapture/");
    // Month, day, minute and second are single digits, so the expected 03_05_14_07_09 also proves
    // the zero padding.
    const QString path = screenshotPath(folder, title, QDateTime(QDate(2016, 3, 5), QTime(14, 7, 9)));
    QCOMPARE(path, folder + name);
    // absolutePath() drops the closing slash, so it is added back; a slash surviving from the
    // title would change this folder.
    QCOMPARE(QFileInfo(path).absolutePath() + QLatin1Char('/'), folder);
}

QTEST_GUILESS_MAIN(TestScreenshotName)
#include "tst_screenshot_name.moc"
