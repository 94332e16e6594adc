#pragma once
#include <QMap>
#include <QPoint>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QSqlQuery;

// The key-map database keymap.db (QSQLITE, Qt's default connection) for one game: editor pixel
// positions of its taps, direction pad, aim cross and fire button, and the editor size of the
// last save. Every statement is restricted to the game's rows and binds every value. Failed
// statements log a warning and the operation goes on; a database that does not open leaves a
// store whose statements all fail. One store at a time, on the GUI thread; the destructor
// closes the connection.
class KeyMapStore {
public:
    // databaseFile: empty for <player data folder>/keymap.db.
    explicit KeyMapStore(const QString &packageName, const QString &databaseFile = QString());
    ~KeyMapStore();
    KeyMapStore(const KeyMapStore &) = delete;
    KeyMapStore &operator=(const KeyMapStore &) = delete;

    bool open();
    bool isOpen() const { return m_open; }
    bool hasMapping();

    void saveResolution(int width, int height, int depth);
    void saveShoot(QPoint crossCorner, QPoint fireCorner, int crossSize, int fireSize);
    void saveDirectionPad(QPoint corner, int size);
    void replaceTaps(const QMap<QString, QPoint> &taps);

    bool loadResolution(int &width, int &height, int &depth);
    void loadShoot(QPoint &crossCorner, QPoint &fireCorner, QMap<int, int> &sizes);
    void loadDirectionPad(QMap<int, QPoint> &pads);
    void loadTaps(QMap<QString, QPoint> &taps);

    void deleteTap(const QString &key);
    void deleteDirectionPad();
    void deleteShoot();
    void deleteAll();

    void beginTransaction();
    void commit();

private:
    // Rows of the game in table; -1 when the count fails.
    int rowCount(const QString &table);
    // Inserts or updates the game's one row of table with columns = values.
    void saveRow(const QString &table, const QStringList &columns, const QVariantList &values,
                 const char *insertWarning);
    QSqlQuery prepared(const QString &sql);
    bool run(QSqlQuery &query, const char *warning);
    bool deleteRows(const QString &table, const char *warning);

    QString m_packageName;
    QString m_databaseFile;
    QSqlDatabase m_db;
    bool m_open = false;
};
