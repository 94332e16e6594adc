/*
 * Keeps a game's editor layout in four SQLite tables, with the package name as the filter of each
 * query. Opening prepares the connection and creates the tables that do not exist yet; the save
 * and load methods then work on the game's rows. Resolution, pad and shoot data have a single row
 * per game, written through saveRow, while taps have many and go through replaceTaps. The save and
 * delete methods start no transaction of their own: a caller that wants several of them to take
 * effect together puts them between beginTransaction and commit.
 */
#include "KeyMapStore.h"

#include "EmulatorPaths.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// The package name as primary key limits the first three tables to one row per game, which saveRow
// relies on. Taps have their own id instead, since a game has many. "IF NOT EXISTS" keeps the rows
// of earlier sessions when these statements run again.
const char *const kSchema[] = {
    "create table IF NOT EXISTS keymap_resolution (packageName char[64] primary key, X_Pixel int, Y_Pixel int, "
    "Depth int)",
    "create table IF NOT EXISTS keymap_directionpad (packageName char[64] primary key,center_x int,center_y "
    "int,d_size int)",
    "create table IF NOT EXISTS keymap_shoot (packageName char[64] primary key,cross_x int,cross_y int,fire_x "
    "int,fire_y int,cross_size int,fire_size int)",
    "create table IF NOT EXISTS keymap_tap (tap_id integer PRIMARY KEY autoincrement,tap_key char[10],center_x "
    "int,center_y int,packageName char[64])",
};

const QString kResolution = QStringLiteral("keymap_resolution");
const QString kDirectionPad = QStringLiteral("keymap_directionpad");
const QString kShoot = QStringLiteral("keymap_shoot");
const QString kTap = QStringLiteral("keymap_tap");

// The text is returned by value; callers use its constData() within the same full expression,
// while the temporary still lives.
QByteArray errorText(const QSqlQuery &query) {
    return query.lastError().text().toLocal8Bit();
}
} // namespace

KeyMapStore::KeyMapStore(const QString &packageName, const QString &databaseFile)
    : m_packageName(packageName), m_databaseFile(databaseFile) {
    open();
}

// Only closes the connection. Its name stays registered with Qt, and the next store picks it up
// again in open().
KeyMapStore::~KeyMapStore() {
    m_db.close();
}

bool KeyMapStore::open() {
    const QString path = m_databaseFile.isEmpty() ? playerDataDir() + QStringLiteral("keymap.db") : m_databaseFile;
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    // Adding a connection under a name already in use would replace the old one, so a registered
    // one is reused. The false argument stops database() from opening it with its previous file
    // name.
    m_db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // A new database name takes effect only on opening, so a connection left open has to be closed
    // first.
    m_db.close();
    m_db.setDatabaseName(path);
    m_open = false;
    if (!m_db.open())
        return false;
    // The tables are created in one transaction: if a statement fails, the rollback leaves none of
    // the new ones behind, and isOpen() stays false.
    m_db.transaction();
    for (const char *statement : kSchema) {
        QSqlQuery query(m_db);
        if (!query.exec(QLatin1String(statement))) {
            m_db.rollback();
            return false;
        }
    }
    m_db.commit();
    m_open = true;
    return true;
}

bool KeyMapStore::hasMapping() {
    // A stored resolution alone counts as a mapping. A failed count is -1 and is treated like an
    // empty table.
    for (const QString &table : {kDirectionPad, kShoot, kTap, kResolution})
        if (rowCount(table) > 0)
            return true;
    return false;
}

void KeyMapStore::saveResolution(int width, int height, int depth) {
    saveRow(kResolution, {QStringLiteral("X_Pixel"), QStringLiteral("Y_Pixel"), QStringLiteral("Depth")},
            {width, height, depth}, "insert resolution failed! error : %s");
}

// Positions are the top-left corners of the markers, in contrast to taps, which are stored under
// center_x and center_y as given.
void KeyMapStore::saveShoot(QPoint crossCorner, QPoint fireCorner, int crossSize, int fireSize) {
    saveRow(kShoot,
            {QStringLiteral("cross_x"), QStringLiteral("cross_y"), QStringLiteral("fire_x"), QStringLiteral("fire_y"),
             QStringLiteral("cross_size"), QStringLiteral("fire_size")},
            {crossCorner.x(), crossCorner.y(), fireCorner.x(), fireCorner.y(), crossSize, fireSize},
            "insert failed! error : %s");
}

// The columns are called center_x and center_y but receive the corner; loadDirectionPad hands back
// the same values.
void KeyMapStore::saveDirectionPad(QPoint corner, int size) {
    saveRow(kDirectionPad, {QStringLiteral("center_x"), QStringLiteral("center_y"), QStringLiteral("d_size")},
            {corner.x(), corner.y(), size}, "insert failed! error : %s");
}

// Clears the way for each tap, then inserts it, so that a key and a point each end up in one row.
// Rows whose key and point are both absent from taps stay; removing a tap is the work of
// deleteTap. A failed step is logged and the next one still runs.
void KeyMapStore::replaceTaps(const QMap<QString, QPoint> &taps) {
    for (auto it = taps.cbegin(); it != taps.cend(); ++it) {
        // Held in a variable because the warnings below use its constData().
        const QByteArray key = it.key().toLocal8Bit();
        QSqlQuery byKey = prepared(QStringLiteral("delete from keymap_tap where packageName = ? and tap_key = ?"));
        byKey.addBindValue(m_packageName);
        byKey.addBindValue(it.key());
        if (!byKey.exec())
            qWarning("delete1 %s failed! error : %s", key.constData(), errorText(byKey).constData());

        // Also removes a row inserted earlier in this loop: with A and B both at (100,200), A is
        // inserted first, as the map is sorted by key, then B deletes it and takes the point.
        QSqlQuery byPoint =
            prepared(QStringLiteral("delete from keymap_tap where packageName = ? and center_x = ? and center_y = ?"));
        byPoint.addBindValue(m_packageName);
        byPoint.addBindValue(it.value().x());
        byPoint.addBindValue(it.value().y());
        if (!byPoint.exec())
            qWarning("delete2 %s failed! error : %s", key.constData(), errorText(byPoint).constData());

        QSqlQuery insert = prepared(
            QStringLiteral("insert into keymap_tap (tap_key, center_x, center_y, packageName) values (?, ?, ?, ?)"));
        insert.addBindValue(it.key());
        insert.addBindValue(it.value().x());
        insert.addBindValue(it.value().y());
        insert.addBindValue(m_packageName);
        if (!insert.exec())
            qWarning("insert %s failed! error : %s", key.constData(), errorText(insert).constData());
    }
}

bool KeyMapStore::loadResolution(int &width, int &height, int &depth) {
    QSqlQuery query =
        prepared(QStringLiteral("select X_Pixel, Y_Pixel, Depth from keymap_resolution where packageName = ?"));
    query.addBindValue(m_packageName);
    // On a failed query or a game without a row the three references keep the values the caller
    // gave them.
    if (!run(query, "select resolution failed! error : %s") || !query.next())
        return false;
    width = query.value(0).toInt();
    height = query.value(1).toInt();
    depth = query.value(2).toInt();
    return true;
}

// Without a stored row the corners and sizes stay untouched.
void KeyMapStore::loadShoot(QPoint &crossCorner, QPoint &fireCorner, QMap<int, int> &sizes) {
    QSqlQuery query = prepared(QStringLiteral(
        "select cross_x, cross_y, fire_x, fire_y, cross_size, fire_size from keymap_shoot where packageName = ?"));
    query.addBindValue(m_packageName);
    if (!run(query, "select shoot failed! error : %s"))
        return;
    while (query.next()) {
        crossCorner = QPoint(query.value(0).toInt(), query.value(1).toInt());
        fireCorner = QPoint(query.value(2).toInt(), query.value(3).toInt());
        // The one entry pairs the sizes: the cross size is the key and the fire size the value.
        sizes.insert(query.value(4).toInt(), query.value(5).toInt());
    }
}

// The entry's key is the pad's size and its value the corner. An empty map after the call means no
// stored pad, provided the caller passed it in empty.
void KeyMapStore::loadDirectionPad(QMap<int, QPoint> &pads) {
    QSqlQuery query =
        prepared(QStringLiteral("select center_x, center_y, d_size from keymap_directionpad where packageName = ?"));
    query.addBindValue(m_packageName);
    if (!run(query, "select directionpad failed! error : %s"))
        return;
    while (query.next())
        pads.insert(query.value(2).toInt(), QPoint(query.value(0).toInt(), query.value(1).toInt()));
}

void KeyMapStore::loadTaps(QMap<QString, QPoint> &taps) {
    QSqlQuery query =
        prepared(QStringLiteral("select tap_key, center_x, center_y from keymap_tap where packageName = ?"));
    query.addBindValue(m_packageName);
    if (!run(query, "select tap failed! error : %s"))
        return;
    // Adds to what the map already holds; an entry with the same key is overwritten.
    while (query.next())
        taps.insert(query.value(0).toString(), QPoint(query.value(1).toInt(), query.value(2).toInt()));
}

void KeyMapStore::deleteTap(const QString &key) {
    QSqlQuery query = prepared(QStringLiteral("delete from keymap_tap where packageName = ? and tap_key = ?"));
    query.addBindValue(m_packageName);
    query.addBindValue(key);
    run(query, "del tap failed! error : %s");
}

void KeyMapStore::deleteDirectionPad() {
    deleteRows(kDirectionPad, "del directionpad failed! error : %s");
}

void KeyMapStore::deleteShoot() {
    deleteRows(kShoot, "del shoot failed! error : %s");
}

void KeyMapStore::deleteAll() {
    // No warning text, so failures pass silently here. The tables are cleared one after another,
    // and a failure in one does not stop the rest.
    for (const QString &table : {kResolution, kShoot, kDirectionPad, kTap})
        deleteRows(table, nullptr);
}

void KeyMapStore::beginTransaction() {
    m_db.transaction();
}

void KeyMapStore::commit() {
    m_db.commit();
}

// The table name cannot be bound as a value and is put into the text; the callers pass only the
// constants above.
int KeyMapStore::rowCount(const QString &table) {
    QSqlQuery query = prepared(QStringLiteral("select count(*) from %1 where packageName = ?").arg(table));
    query.addBindValue(m_packageName);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Counts first to choose between insert and update. A count of -1 ends the call, since neither
// could be chosen. Values must come in the order of columns, because the placeholders are bound by
// position.
void KeyMapStore::saveRow(const QString &table, const QStringList &columns, const QVariantList &values,
                          const char *insertWarning) {
    const int count = rowCount(table);
    if (count < 0)
        return;
    QSqlQuery query(m_db);
    if (count == 0) {
        // For the pad this becomes "insert into keymap_directionpad (packageName, center_x,
        // center_y, d_size) values (?, ?, ?, ?)": one placeholder for the name and ", ?" repeated
        // for three columns.
        query.prepare(
            QStringLiteral("insert into %1 (packageName, %2) values (?%3)")
                .arg(table, columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size())));
        query.addBindValue(m_packageName);
        for (const QVariant &v : values)
            query.addBindValue(v);
        run(query, insertWarning);
        return;
    }
    // The separator carries " = ?" for all columns but the last, whose own stands in the pattern:
    // "set center_x = ?, center_y = ?, d_size = ?". The package name is bound last here, not first
    // as in the insert.
    query.prepare(QStringLiteral("update %1 set %2 = ? where packageName = ?")
                      .arg(table, columns.join(QStringLiteral(" = ?, "))));
    for (const QVariant &v : values)
        query.addBindValue(v);
    query.addBindValue(m_packageName);
    run(query, "update failed! error : %s");
}

QSqlQuery KeyMapStore::prepared(const QString &sql) {
    QSqlQuery query(m_db);
    query.prepare(sql);
    return query;
}

// The warning is a printf format and must have exactly one %s, for the error text; null keeps a
// failure quiet.
bool KeyMapStore::run(QSqlQuery &query, const char *warning) {
    if (query.exec())
        return true;
    if (warning)
        qWarning(warning, errorText(query).constData());
    return false;
}

bool KeyMapStore::deleteRows(const QString &table, const char *warning) {
    QSqlQuery query = prepared(QStringLiteral("delete from %1 where packageName = ?").arg(table));
    query.addBindValue(m_packageName);
    return run(query, warning);
}
