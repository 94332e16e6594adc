#pragma once
#include "EditorBackdrop.h"
#include "ParsedKeyMap.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace Ui {
class KeyMappingDialog;
}
class ChangeableDialog;
class Cross;
class DirectionKeyPanel;
class DirectionPad;
class Fire;
class KeyMapCfgFile;
class KeyMapStore;
class Swip;
class Tap;
class Tilt;

// The key-mapping editor: a frameless, dimmed tool window laid over the emulator's view, on which
// the user places touch controls (taps, swipe and tilt panels, direction pad, aim cross and fire
// button) and binds keys to them. Saving writes the game's key-map file (percent of the view)
// and keymap.db (editor pixels), then hides the editor and emits sendSettingOk(true), as cancel
// does. GUI thread only; the overlays are child widgets that the editor owns.
class KeyMappingDialog : public QDialog {
    Q_OBJECT
public:
    // databaseFile: empty for <player data folder>/keymap.db.
    explicit KeyMappingDialog(QWidget *parent = nullptr, const QString &databaseFile = QString());
    ~KeyMappingDialog() override;

    // Once, after the geometry is set: fills the editor with the game's mapping. Without a place
    // for its key-map file (no key-map folder, or a name that is no package name) the editor opens
    // read-only: it says so, and saves and clears nothing.
    void loadMapping(const QString &packageName);
    // After every change of the geometry: the tool bar is the 600 x 50 pixels at the top right.
    // Where the dim layer needs a picture of the game (no compositor), a shown editor steps aside
    // for a moment to take a new one.
    void layoutToolbar();
    // Hidden only while it takes a new picture of what lies beneath it; it comes back by itself.
    bool isSteppingAside() const { return m_steppingAside; }
    QString packageName() const { return m_packageName; }

    // isNew: point is where the user placed it (the overlay is centred on it); restored: point is
    // the top-left corner. size 0: default.
    void addCross(bool isNew, QPoint point, int size);
    void addFire(bool isNew, QPoint point, int size);
    void addDirectionPad(bool isNew, QPoint point, int size);
    void addSwip(bool isNew, QPoint topLeft);
    void addTilt(bool isNew, QPoint topLeft);
    // point: the point the tap taps (taken within the view).
    void addTap(bool isNew, const QString &key, QPoint point);
    // Frees key from the tap, swipe or tilt control that holds it; true when one did.
    bool takeRepeatedKey(const QString &key, QPoint point);

signals:
    void sendSettingOk(bool ok);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void childLocked(bool locked);
    void on_cancelBtn_clicked();
    void on_clearBtn_clicked();
    void on_saveBtn_clicked();
    void receiveTapDelete(const QString &key);
    void receiveTapKey(const QString &key, const QPoint &point);
    void receiveTiltKey(const QString &key, int type);
    void receiveTiltClose(bool close);
    void receiveSwipKey(const QString &key, int type);
    void receiveSwipClose(bool close);
    void receiveDirectClose(bool close);
    void receiveFireClose(bool close);
    void receiveCrossClose(bool close);
    void receiveDrag(bool isDrag);
    void on_swipBtn_pressed();
    void on_tiltBtn_pressed();
    void on_crossBtn_pressed();
    void on_fireBtn_pressed();
    void on_directionPadBtn_pressed();

private:
    enum PlaceMode { PlaceNone = 0, PlaceFire = 1, PlaceCross = 2, PlacePad = 3 };
    // Pixel positions of the restorable overlays, from keymap.db or derived from the file.
    struct Layout {
        QPoint crossCorner;
        QPoint fireCorner;
        QMap<int, int> shootSizes;  // cross size -> fire size
        QMap<int, QPoint> pads;     // size -> corner
        QMap<QString, QPoint> taps; // key -> centre
    };

    template <class Overlay, class Signal, class Slot>
    void addMarker(QPointer<Overlay> &field, bool &placed, bool isNew, QPoint point, int size, Signal closeSignal,
                   Slot closeSlot);
    template <class Panel, class CloseSignal, class CloseSlot, class DataSignal, class DataSlot>
    void addPanel(QPointer<Panel> &field, bool &placed, const QMap<int, QString> &keys, bool isNew, QPoint topLeft,
                  CloseSignal closeSignal, CloseSlot closeSlot, DataSignal dataSignal, DataSlot dataSlot);
    // A swipe or tilt field's key: empty unbinds the direction; a key held elsewhere is freed and not
    // recorded.
    void recordPanelKey(QMap<int, QString> &keys, const QString &key, int type, const char *trace);
    // Without a key-map file to write, the editor shows the game but saves and clears nothing.
    void openReadOnly();
    void stepAside();
    void keepToolbarOnTop();
    void dropPanel(bool close, QWidget *panel, QMap<int, QString> &keys, bool &placed, const char *kind);
    void dropMarker(bool close, QWidget *overlay, bool &placed, PlaceMode mode);
    void startPlacing(PlaceMode mode, QWidget *button, void (KeyMappingDialog::*add)(bool, QPoint, int));
    ChangeableDialog *placingOverlay() const;
    QPoint swipDefaultPlace() const;
    QPoint tiltDefaultPlace() const;
    QList<Tap *> visibleTaps() const;
    // Removes the first (or every) entry that holds key, emptying the panel's fields for each;
    // true when one did.
    static bool takeFromPanel(QMap<int, QString> &keys, DirectionKeyPanel *panel, const QString &key, bool firstOnly);

    // Loading and saving.
    // The file's controls at their centres, with the edges of sizes where it has them.
    Layout layoutFromFile(const Layout &sizes) const;
    Layout layoutFromStore() const;
    Layout inView(Layout layout) const;
    // The rows are those the file was saved from (both saves of the last save happened).
    bool holdsTheFilesMap(const Layout &stored) const;
    void rebuildStore(const Layout &layout);
    void restoreOverlays(const Layout &layout);
    void writeKeyMapFile(QMap<QString, QPoint> *tapCentres);
    void writeStore(const QMap<QString, QPoint> &tapCentres);
    QPoint toPercent(QPoint pixels) const;
    static QPoint toPercent(QPoint pixels, QSize size);
    QPoint toPixels(QPoint percent) const;

    Ui::KeyMappingDialog *m_ui;
    QPointer<Swip> m_swipPanel;
    QPointer<Tilt> m_tiltPanel;
    QPointer<DirectionPad> m_padOverlay;
    QPointer<Cross> m_crossOverlay;
    QPointer<Fire> m_fireOverlay;
    QPointer<Tap> m_lastTap;
    std::unique_ptr<KeyMapCfgFile> m_cfgFile;
    std::unique_ptr<KeyMapStore> m_store;
    QString m_databaseFile;
    qint32 m_savedWidth = 960;
    qint32 m_savedHeight = 600;
    qint32 m_savedDepth = 16;
    int m_placeMode = PlaceNone;
    bool m_swipPlaced = false;
    bool m_tiltPlaced = false;
    bool m_directionPadPlaced = false;
    bool m_crossPlaced = false;
    bool m_firePlaced = false;
    bool m_dragged = false;
    ParsedKeyMap m_keyMap;
    QString m_packageName;
    EditorBackdrop m_backdrop;
    bool m_steppingAside = false;
    QTimer m_comeBack;
};
