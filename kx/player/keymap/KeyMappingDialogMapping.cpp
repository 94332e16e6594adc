// KeyMappingDialog: loading a game's mapping, saving it, clearing it.
#include "KeyMappingDialog.h"

#include "Cross.h"
#include "DirectionPad.h"
#include "EmulatorPaths.h"
#include "Fire.h"
#include "KeyMapCfgFile.h"
#include "KeyMapStore.h"
#include "Swip.h"
#include "Tap.h"
#include "Tilt.h"

#include <QDebug>
#include <climits>

namespace {
// Edges of the overlays rebuilt from the key-map file's centres.
const int kCrossEdge = 78;
const int kMarkerEdge = 188; // fire button and direction pad
const int kMinMarkerEdge = 78;
const int kMaxMarkerEdge = 300;
} // namespace

void KeyMappingDialog::loadMapping(const QString &packageName) {
    m_packageName = packageName;
    m_cfgFile = std::make_unique<KeyMapCfgFile>(packageName);
    const bool found = m_cfgFile->exists();
    if (!m_cfgFile->hasPath()) {
        // No key-map folder (or no usable name): nothing could reach the emulator, so nothing is
        // saved anywhere, and the user is told.
        openReadOnly();
        return;
    }
    m_cfgFile->removeUnfinishedSaves();
    m_store = std::make_unique<KeyMapStore>(packageName, m_databaseFile);
    if (!found) {
        m_cfgFile->reset(false);
        m_cfgFile->save();
        return;
    }
    m_keyMap = m_cfgFile->read();
    // Rows rebuilt from the file hold no resolution: they were made at the editor's size.
    if (!m_store->loadResolution(m_savedWidth, m_savedHeight, m_savedDepth) || m_savedWidth <= 0 ||
        m_savedHeight <= 0) {
        m_savedWidth = width();
        m_savedHeight = height();
    }
    // Also without a usable database: the file's own positions keep its controls in the editor,
    // so that the next save does not drop them.
    if (!m_store->hasMapping()) {
        qWarning(" what a shame! *.db file lost, now analyse data from *.cfg file!");
        const Layout fromFile = layoutFromFile(Layout());
        rebuildStore(fromFile);
        restoreOverlays(inView(fromFile));
        return;
    }
    const Layout stored = layoutFromStore();
    // At the size of the last save the rows place every control to the pixel. At another size the
    // file's centres do, so that each control keeps its centre and a save without an edit writes
    // the file as it was; and so they do when the rows are not those the file was saved from (the
    // program was killed between the two writes of a save): the file is what the game plays. The
    // rows keep what they hold until the next save.
    const bool agrees = holdsTheFilesMap(stored);
    if (!agrees)
        qWarning(" *.db file does not hold the map of the *.cfg file, now analyse data from *.cfg file!");
    const bool sameSize = m_savedWidth == width() && m_savedHeight == height();
    restoreOverlays(inView(agrees && sameSize ? stored : layoutFromFile(stored)));
}

KeyMappingDialog::Layout KeyMappingDialog::layoutFromFile(const Layout &sizes) const {
    const int crossEdge = sizes.shootSizes.isEmpty() ? kCrossEdge : sizes.shootSizes.firstKey();
    const int fireEdge = sizes.shootSizes.isEmpty() ? kMarkerEdge : sizes.shootSizes.first();
    const int padEdge = sizes.pads.isEmpty() ? kMarkerEdge : sizes.pads.firstKey();
    Layout layout;
    // Rows hold keys as the overlays show them, so that closing a tap finds its row.
    for (auto it = m_keyMap.taps.cbegin(); it != m_keyMap.taps.cend(); ++it)
        layout.taps.insert(it.key().simplified(), toPixels(it.value()));
    if (!m_keyMap.directionPad.isNull())
        layout.pads.insert(padEdge, toPixels(m_keyMap.directionPad) - QPoint(padEdge / 2, padEdge / 2));
    if (!m_keyMap.cross.isNull()) {
        layout.crossCorner = toPixels(m_keyMap.cross) - QPoint(crossEdge / 2, crossEdge / 2);
        layout.fireCorner = toPixels(m_keyMap.fire) - QPoint(fireEdge / 2, fireEdge / 2);
        layout.shootSizes.insert(crossEdge, fireEdge);
    }
    return layout;
}

KeyMappingDialog::Layout KeyMappingDialog::layoutFromStore() const {
    Layout layout;
    m_store->loadShoot(layout.crossCorner, layout.fireCorner, layout.shootSizes);
    m_store->loadDirectionPad(layout.pads);
    m_store->loadTaps(layout.taps);
    return layout;
}

bool KeyMappingDialog::holdsTheFilesMap(const Layout &stored) const {
    // What the last save wrote into the file from these rows, at the size it was made at.
    const QSize size(m_savedWidth, m_savedHeight);
    auto percent = [size](QPoint pixels) { return toPercent(pixels, size); };
    auto centre = [](QPoint corner, int edge) { return corner + QPoint(edge / 2, edge / 2); };
    QMap<QString, QPoint> taps;
    for (auto it = stored.taps.cbegin(); it != stored.taps.cend(); ++it)
        taps.insert(it.key(), percent(it.value()));
    QMap<QString, QPoint> fileTaps;
    for (auto it = m_keyMap.taps.cbegin(); it != m_keyMap.taps.cend(); ++it)
        fileTaps.insert(it.key().simplified(), it.value());
    const QPoint pad = stored.pads.isEmpty() ? QPoint() : percent(centre(stored.pads.first(), stored.pads.firstKey()));
    QPoint cross, fire;
    if (!stored.shootSizes.isEmpty()) {
        cross = percent(centre(stored.crossCorner, stored.shootSizes.firstKey()));
        fire = percent(centre(stored.fireCorner, stored.shootSizes.first()));
    }
    return taps == fileTaps && pad == m_keyMap.directionPad && cross == m_keyMap.cross &&
           (m_keyMap.cross.isNull() || fire == m_keyMap.fire);
}

void KeyMappingDialog::rebuildStore(const Layout &layout) {
    m_store->beginTransaction();
    m_store->replaceTaps(layout.taps);
    for (auto it = layout.pads.cbegin(); it != layout.pads.cend(); ++it)
        m_store->saveDirectionPad(it.value(), it.key());
    for (auto it = layout.shootSizes.cbegin(); it != layout.shootSizes.cend(); ++it)
        m_store->saveShoot(layout.crossCorner, layout.fireCorner, it.key(), it.value());
    m_store->commit();
}

void KeyMappingDialog::restoreOverlays(const Layout &layout) {
    if (!m_keyMap.swipeKeys.isEmpty())
        addSwip(false, swipDefaultPlace());
    if (!m_keyMap.tiltKeys.isEmpty())
        addTilt(false, tiltDefaultPlace());
    for (auto it = layout.shootSizes.cbegin(); it != layout.shootSizes.cend(); ++it) {
        addCross(false, layout.crossCorner, it.key());
        addFire(false, layout.fireCorner, it.value());
    }
    for (auto it = layout.pads.cbegin(); it != layout.pads.cend(); ++it)
        addDirectionPad(false, it.value(), it.key());
    // In the file's order, so that a save without an edit writes the file as it was.
    QStringList order;
    for (const QString &key : m_keyMap.tapOrder)
        order << key.simplified();
    order << layout.taps.keys();
    order.removeDuplicates();
    for (const QString &key : order)
        if (layout.taps.contains(key))
            addTap(false, key, layout.taps.value(key));
}

void KeyMappingDialog::on_saveBtn_clicked() {
    QMap<QString, QPoint> tapCentres;
    writeKeyMapFile(&tapCentres);
    writeStore(tapCentres);
    close();
    emit sendSettingOk(true);
}

// Lines in the file's order: header, shooting, direction pad, swipes, tilts, taps; the file is
// replaced once, with the whole text.
void KeyMappingDialog::writeKeyMapFile(QMap<QString, QPoint> *tapCentres) {
    KeyMapCfgFile *file = m_cfgFile.get();
    if (!file)
        return;
    const bool shooting = m_crossPlaced && m_firePlaced && m_crossOverlay && m_fireOverlay;
    file->reset(false);
    if (shooting) {
        file->reset(true);
        file->writeShooting(toPercent(m_crossOverlay->centerPoint()), toPercent(m_fireOverlay->centerPoint()), 50, 150,
                            30);
    }
    if (m_directionPadPlaced && m_padOverlay)
        file->writeDirectionPad({}, toPercent(m_padOverlay->centerPoint()), 6);
    if (m_swipPlaced)
        for (auto it = m_keyMap.swipeKeys.cbegin(); it != m_keyMap.swipeKeys.cend(); ++it) {
            file->writeSwipe(it.key(), it.value().simplified());
            qDebug("final Swip key:%s", qPrintable(it.value()));
        }
    if (m_tiltPlaced)
        for (auto it = m_keyMap.tiltKeys.cbegin(); it != m_keyMap.tiltKeys.cend(); ++it) {
            file->writeTilt(it.key(), it.value().simplified());
            qDebug("final Tilt key:%s", qPrintable(it.value()));
        }
    for (Tap *tap : visibleTaps()) {
        if (tap->key().isEmpty())
            continue;
        const QPoint centre = tap->centerPoint();
        const QPoint percent = toPercent(centre);
        file->writeTap(tap->key(), percent);
        tapCentres->insert(tap->key(), centre);
        qDebug("final tap key:%s oldPoint(%d,%d)\t convertPoint(%d,%d)", qPrintable(tap->key()), centre.x(), centre.y(),
               percent.x(), percent.y());
    }
    file->save();
}

void KeyMappingDialog::writeStore(const QMap<QString, QPoint> &tapCentres) {
    if (!m_store)
        return;
    // Killed half-way, the database keeps the old mapping: a partly emptied one would not be
    // rebuilt from the key-map file.
    m_store->beginTransaction();
    m_store->deleteAll();
    m_store->saveResolution(width(), height(), emulatorFrameDepth());
    if (m_crossPlaced && m_firePlaced && m_crossOverlay && m_fireOverlay)
        m_store->saveShoot(m_crossOverlay->pos(), m_fireOverlay->pos(), m_crossOverlay->width(),
                           m_fireOverlay->width());
    else
        m_store->deleteShoot();
    if (m_directionPadPlaced && m_padOverlay)
        m_store->saveDirectionPad(m_padOverlay->pos(), m_padOverlay->width());
    else
        m_store->deleteDirectionPad();
    m_store->replaceTaps(tapCentres);
    m_store->commit();
}

void KeyMappingDialog::on_clearBtn_clicked() {
    for (QDialog *overlay : findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        overlay->close();
    childLocked(true); // an overlay that followed the pointer is hidden now
    m_swipPlaced = m_tiltPlaced = m_directionPadPlaced = m_crossPlaced = m_firePlaced = false;
    m_keyMap.clearKeyMaps();
    if (m_cfgFile) {
        m_cfgFile->reset(false);
        m_cfgFile->save();
    }
    if (m_store) {
        m_store->beginTransaction();
        m_store->deleteAll();
        m_store->commit();
    }
    // A fresh start: a new picture of the game as it is now.
    if (isVisible() && EditorBackdrop::needsPicture())
        stepAside();
}

void KeyMappingDialog::on_cancelBtn_clicked() {
    close();
    emit sendSettingOk(true);
}

QPoint KeyMappingDialog::toPercent(QPoint pixels) const {
    return toPercent(pixels, size());
}

// Within the view, 0 to 100, whatever the pixels (a damaged keymap.db may hold any number).
QPoint KeyMappingDialog::toPercent(QPoint pixels, QSize size) {
    auto percent = [](int p, int length) { return int(qBound<qint64>(0, qint64(p) * 100 / qMax(length, 1), 100)); };
    return QPoint(percent(pixels.x(), size.width()), percent(pixels.y(), size.height()));
}

// Rounded up: the pixel turns back into the same percent (toPercent truncates), so a control
// placed from the file and saved unmoved writes the file's own numbers. A percent outside the
// view is taken at its edge.
QPoint KeyMappingDialog::toPixels(QPoint percent) const {
    auto pixels = [](int q, int length) { return int((qint64(qBound(0, q, 100)) * qMax(length, 0) + 99) / 100); };
    return QPoint(pixels(percent.x(), width()), pixels(percent.y(), height()));
}

// The rows' pixels, brought into the view: every marker lies in it whole, where its ring and its
// close button can be seen and reached. A marker near an edge keeps its centre, the point the
// game plays, as long as it can: it shrinks around it (not below its smallest size); only what
// still does not fit moves in. A tap keeps its point within the view itself (Tap::setCenterPoint).
KeyMappingDialog::Layout KeyMappingDialog::inView(Layout layout) const {
    auto inside = [this](qint64 v, int length) { return int(qBound<qint64>(0, v, qMax(length, 0))); };
    auto centreOf = [&](QPoint corner, int edge) {
        return QPoint(inside(qint64(corner.x()) + edge / 2, width()), inside(qint64(corner.y()) + edge / 2, height()));
    };
    // The corner of an overlay of edge x edge centred on c, moved in where it does not fit.
    auto cornerFor = [this](QPoint c, int edge) {
        const QPoint corner = c - QPoint(edge / 2, edge / 2);
        return QPoint(qMax(0, qMin(corner.x(), width() - edge)), qMax(0, qMin(corner.y(), height() - edge)));
    };
    auto fit = [&](QPoint &corner, int &edge) {
        edge = qBound(kMinMarkerEdge, edge, kMaxMarkerEdge);
        const QPoint c = centreOf(corner, edge);
        const int room = qMin(qMin(c.x(), width() - c.x()), qMin(c.y(), height() - c.y()));
        edge = qMax(kMinMarkerEdge, qMin(edge, 2 * room));
        corner = cornerFor(c, edge);
    };
    QMap<int, QPoint> pads;
    for (auto it = layout.pads.cbegin(); it != layout.pads.cend(); ++it) {
        QPoint corner = it.value();
        int edge = it.key();
        fit(corner, edge);
        pads.insert(edge, corner);
    }
    layout.pads = pads;
    if (!layout.shootSizes.isEmpty()) {
        int crossEdge = layout.shootSizes.firstKey();
        int fireEdge = layout.shootSizes.first();
        fit(layout.crossCorner, crossEdge);
        fit(layout.fireCorner, fireEdge);
        layout.shootSizes = {{crossEdge, fireEdge}};
    }
    return layout;
}
