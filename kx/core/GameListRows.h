#pragma once
#include <QHash>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <functional>

class MorvApkInfo;
class MorvGameListItem;
class QListWidget;
class QListWidgetItem;

// The rows of the hall's game list widget, one per listed game, each with the game's
// MorvGameListItem connected to the record's fourteen signals. Making an item costs far more
// than a row, so only rows that come into view get their items (a batch of rows at once those
// at its top); until a row has its item, what the record signals is kept and handed to the
// item when it is made, so the item shows what it would have shown. GUI thread only.
class GameListRows : public QObject {
    Q_OBJECT
public:
    // Makes a game's item with the given parent (the list's viewport), its commands connected.
    using ItemMaker = std::function<MorvGameListItem *(MorvApkInfo *game, QWidget *parent)>;

    // A child of view: it goes with the view, before the records do. rowSize: every item's size.
    GameListRows(QListWidget *view, const QSize &rowSize, ItemMaker makeItem);
    ~GameListRows() override;

    bool contains(const MorvApkInfo *game) const { return m_rows.contains(game); }
    // One row on top, with its item.
    void prepend(MorvApkInfo *game);
    // The rows of all the games on top in one insertion, the last game first, as one prepend
    // per game would place them.
    void prependAll(const QList<MorvApkInfo *> &games);
    // The rows of the games below the last row in one insertion, in the order given.
    void appendAll(const QList<MorvApkInfo *> &topFirst);
    void remove(const MorvApkInfo *game);
    // Every row at once (a row at a time is a search through the rows each).
    void clear();
    // The game of a row; null for none.
    MorvApkInfo *gameOf(const QListWidgetItem *row) const { return m_games.value(row); }
    // The game's item; null while it is not made.
    MorvGameListItem *itemOf(const MorvApkInfo *game) const;
    // Rows still waiting for their items.
    int waiting() const { return m_waiting; }

private:
    class KeptSignals;
    struct Row {
        QListWidgetItem *row = nullptr;
        KeptSignals *kept = nullptr; // until the item is made
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void addRow(QListWidgetItem *row, MorvApkInfo *game);
    void insertAll(int at, const QList<MorvApkInfo *> &topFirst);
    void makeItem(MorvApkInfo *game);
    void makeItemsInView();

    QListWidget *m_view;
    const QSize m_rowSize;
    ItemMaker m_makeItem;
    QHash<const MorvApkInfo *, Row> m_rows;
    QHash<const QListWidgetItem *, MorvApkInfo *> m_games;
    int m_waiting = 0;
    QTimer m_viewCheck; // after rows came or went, once the view is laid out again
};
