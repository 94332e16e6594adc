#pragma once
// Reads keymap.db through a connection of the test's own.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace TestDatabase {
// Rows of a table as "col|col|..." texts, in insertion order.
inline QStringList rows(const QString &dbPath, const QString &table, const QString &columns) {
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery q(QString("select %1 from %2 order by rowid").arg(columns, table), db);
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                out << cells.join('|');
            }
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return out;
}
} // namespace TestDatabase
