#include "GameListRows.h"

#include "MorvApkInfo.h"
#include "MorvGameListItem.h"

#include <QEvent>
#include <QListWidget>
#include <QScrollBar>
#include <vector>

namespace {

// The record's signals that carry nothing but the record, with the item's slots of the same
// name; UpdateDownloadProgress carries its numbers too.
struct SignalSlot {
    void (MorvApkInfo::*signal)(MorvApkInfo *);
    void (MorvGameListItem::*slot)(MorvApkInfo *);
};
const SignalSlot kSignalSlots[] = {
    {&MorvApkInfo::DownloadFinished, &MorvGameListItem::OnDownloadFinished},
    {&MorvApkInfo::VmLaunched, &MorvGameListItem::OnVmLaunched},
    {&MorvApkInfo::VmShutdown, &MorvGameListItem::OnVmShutdown},
    {&MorvApkInfo::VmInstallFinished, &MorvGameListItem::OnVmInstallFinished},
    {&MorvApkInfo::VmInstalling, &MorvGameListItem::OnVmInstalling},
    {&MorvApkInfo::ApkLaunch, &MorvGameListItem::OnApkLaunch},
    {&MorvApkInfo::ApkLaunchFinished, &MorvGameListItem::OnApkLaunchFinished},
    {&MorvApkInfo::ApkInstallFinished, &MorvGameListItem::OnApkInstallFinished},
    {&MorvApkInfo::ApkUninstallFinished, &MorvGameListItem::OnApkUninstallFinished},
    {&MorvApkInfo::ApkDownloadFail, &MorvGameListItem::OnApkDownloadFail},
    {&MorvApkInfo::ApkInstallFail, &MorvGameListItem::OnApkInstallFail},
    {&MorvApkInfo::ApkNeedUpdate, &MorvGameListItem::OnApkNeedUpdate},
    {&MorvApkInfo::IconDownloadFinished, &MorvGameListItem::OnIconDownloadFinished},
};

void connectItem(MorvApkInfo *game, MorvGameListItem *item) {
    QObject::connect(game, &MorvApkInfo::UpdateDownloadProgress, item, &MorvGameListItem::OnUpdateDownloadProgress);
    for (const SignalSlot &pair : kSignalSlots)
        QObject::connect(game, pair.signal, item, pair.slot);
}

// More than the list ever shows at once.
constexpr int kRowsMadeAtOnce = 8;
// Beyond this many kept signals a row gets its item anyway, so a game out of view for long
// keeps no growing list.
constexpr size_t kMaxKeptSignals = 64;

} // namespace

// What a record signalled while its row had no item, in order, for the item's slots.
class GameListRows::KeptSignals : public QObject {
public:
    // full: called when the list is as long as it may get. No parent: one of many thousand
    // children would leave its parent's child list by a search through all of them.
    KeptSignals(MorvApkInfo *game, std::function<void()> full) : m_game(game), m_full(std::move(full)) {
        connect(game, &MorvApkInfo::UpdateDownloadProgress, this, [this](MorvApkInfo *, uint done, uint total) {
            // A run of progress reports shows as its last one.
            if (!m_calls.empty() && !m_calls.back().slot)
                m_calls.back() = {nullptr, done, total};
            else
                keep({nullptr, done, total});
        });
        for (const SignalSlot &pair : kSignalSlots) {
            const auto slot = pair.slot;
            connect(game, pair.signal, this, [this, slot] { keep({slot, 0, 0}); });
        }
    }

    void replay(MorvGameListItem *item) const {
        for (const Call &call : m_calls) {
            if (call.slot)
                (item->*call.slot)(m_game);
            else
                item->OnUpdateDownloadProgress(m_game, call.done, call.total);
        }
    }

private:
    struct Call {
        void (MorvGameListItem::*slot)(MorvApkInfo *); // null: UpdateDownloadProgress
        uint done;
        uint total;
    };
    void keep(const Call &call) {
        m_calls.push_back(call);
        if (m_calls.size() == kMaxKeptSignals)
            m_full();
    }

    MorvApkInfo *const m_game;
    const std::function<void()> m_full;
    std::vector<Call> m_calls;
};

GameListRows::GameListRows(QListWidget *view, const QSize &rowSize, ItemMaker makeItem)
    : QObject(view), m_view(view), m_rowSize(rowSize), m_makeItem(std::move(makeItem)) {
    // Rows of one size are placed without asking each for its size.
    view->setUniformItemSizes(true);
    m_viewCheck.setSingleShot(true);
    m_viewCheck.setInterval(0);
    connect(&m_viewCheck, &QTimer::timeout, this, &GameListRows::makeItemsInView);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &GameListRows::makeItemsInView);
    view->viewport()->installEventFilter(this);
}

GameListRows::~GameListRows() {
    for (const Row &row : qAsConst(m_rows))
        delete row.kept;
}

void GameListRows::clear() {
    for (const Row &row : qAsConst(m_rows))
        delete row.kept;
    m_rows.clear();
    m_games.clear();
    m_waiting = 0;
    m_view->clear();
}

bool GameListRows::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        m_viewCheck.start();
    return QObject::eventFilter(watched, event);
}

void GameListRows::addRow(QListWidgetItem *row, MorvApkInfo *game) {
    row->setSizeHint(m_rowSize);
    auto *kept = new KeptSignals(game, [this, game] { makeItem(game); });
    m_rows.insert(game, Row{row, kept});
    m_games.insert(row, game);
    ++m_waiting;
    // A record that goes takes its row along: no item may go on pointing at it.
    connect(game, &QObject::destroyed, this, [this, game] { remove(game); });
}

void GameListRows::prepend(MorvApkInfo *game) {
    auto *row = new QListWidgetItem;
    m_view->insertItem(0, row);
    addRow(row, game);
    makeItem(game);
    m_viewCheck.start();
}

void GameListRows::prependAll(const QList<MorvApkInfo *> &games) {
    QList<MorvApkInfo *> topFirst;
    topFirst.reserve(games.size());
    for (int i = games.size() - 1; i >= 0; --i)
        topFirst << games.at(i);
    insertAll(0, topFirst);
}

void GameListRows::appendAll(const QList<MorvApkInfo *> &topFirst) {
    insertAll(m_view->count(), topFirst);
}

void GameListRows::insertAll(int at, const QList<MorvApkInfo *> &topFirst) {
    if (topFirst.isEmpty())
        return;
    // One insertion: row by row, the view would move every row below each time.
    m_view->model()->insertRows(at, topFirst.size());
    for (int i = 0; i < topFirst.size(); ++i)
        addRow(m_view->item(at + i), topFirst.at(i));
    // The top rows at once, also while the list is not laid out yet; those in view when it is.
    for (int r = at; r < qMin(at + int(topFirst.size()), kRowsMadeAtOnce); ++r)
        makeItem(topFirst.at(r - at));
    m_viewCheck.start();
}

void GameListRows::remove(const MorvApkInfo *game) {
    const auto found = m_rows.find(game);
    if (found == m_rows.end())
        return;
    const Row row = *found;
    m_rows.erase(found);
    m_games.remove(row.row);
    if (row.kept) {
        delete row.kept;
        --m_waiting;
    }
    // The view lets the item go later: the command may have come from the item's own menu.
    delete m_view->takeItem(m_view->row(row.row));
    m_viewCheck.start();
}

MorvGameListItem *GameListRows::itemOf(const MorvApkInfo *game) const {
    const auto found = m_rows.constFind(game);
    return found == m_rows.constEnd() ? nullptr : qobject_cast<MorvGameListItem *>(m_view->itemWidget(found->row));
}

void GameListRows::makeItem(MorvApkInfo *game) {
    const auto found = m_rows.find(game);
    if (found == m_rows.end() || !found->kept)
        return;
    MorvGameListItem *item = m_makeItem(game, m_view->viewport());
    found->kept->replay(item);
    // Maybe from within the record's signal, in a slot of the kept list: a connection made now
    // is not called by the emission under way, which the replay has handed over already.
    QObject::disconnect(game, nullptr, found->kept, nullptr);
    found->kept->deleteLater();
    found->kept = nullptr;
    --m_waiting;
    connectItem(game, item);
    m_view->setItemWidget(found->row, item);
}

void GameListRows::makeItemsInView() {
    if (m_waiting == 0)
        return;
    const QRect area = m_view->viewport()->rect();
    const QModelIndex first = m_view->indexAt(area.topLeft());
    if (!first.isValid())
        return;
    for (int r = first.row(); r < m_view->count(); ++r) {
        QListWidgetItem *row = m_view->item(r);
        if (m_view->visualItemRect(row).top() > area.bottom())
            break;
        makeItem(m_games.value(row));
    }
}
