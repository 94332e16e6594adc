// Saves a game's mapping over and over, for the test that kills it mid-save: each round opens an
// editor as the side bar does, loads what the last round saved, moves every control to the
// places of variant (first + round) % 2 and saves. Prints "saved <round>" after each save.
// Usage: keymap_save_loop <keymap.db> <first variant> <rounds, 0 for endless>
#include "Cross.h"
#include "DirectionPad.h"
#include "Fire.h"
#include "KeyMappingDialog.h"
#include "Tap.h"

#include <QApplication>
#include <cstdio>

namespace {
const QString kGame = QStringLiteral("com.example.shooter");
const QString kKeys = QStringLiteral("ABCDEFGHIJKLMNOP");

QPoint tapCentre(int index, int variant) {
    return QPoint(100 + 60 * index, variant ? 600 : 300);
}

void placeControls(KeyMappingDialog &editor, int variant) {
    // The first round finds nothing saved: it adds the controls (taps in key order, as a load
    // restores them).
    if (editor.findChildren<Tap *>().isEmpty()) {
        editor.addCross(true, QPoint(200, 200), 0);
        editor.addFire(true, QPoint(1000, 600), 0);
        editor.addDirectionPad(true, QPoint(200, 600), 0);
        for (int i = 0; i < kKeys.size(); ++i)
            editor.addTap(true, kKeys.mid(i, 1), tapCentre(i, variant));
    }
    for (Tap *tap : editor.findChildren<Tap *>())
        tap->setCenterPoint(tapCentre(kKeys.indexOf(tap->key()), variant));
    editor.findChild<Cross *>()->move(variant ? QPoint(500, 100) : QPoint(100, 100));
    editor.findChild<Fire *>()->move(variant ? QPoint(900, 500) : QPoint(1000, 450));
    editor.findChild<DirectionPad *>()->move(variant ? QPoint(50, 400) : QPoint(150, 500));
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString database = QString::fromLocal8Bit(argv[1]);
    const int first = atoi(argv[2]);
    const int rounds = atoi(argv[3]);
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
        KeyMappingDialog editor(nullptr, database);
        editor.setGeometry(0, 0, 1280, 800);
        editor.layoutToolbar();
        editor.loadMapping(kGame);
        placeControls(editor, (first + round) % 2);
        QMetaObject::invokeMethod(&editor, "on_saveBtn_clicked");
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
    return 0;
}
