#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

namespace win {

enum class Hive { LocalMachine, CurrentUser };

// Registry value types, numbered as on Windows.
enum class RegType : int { None = 0, String = 1, ExpandString = 2, Binary = 3, DWord = 4, MultiString = 7, QWord = 11 };

// 32/64-bit view flags: accepted, and change nothing (Linux has one view).
enum RegView : int { DefaultView = 0, View32 = 0x200, View64 = 0x100 };

struct RegValue {
    RegType type = RegType::None;
    QByteArray data; // String types: UTF-8 without terminator; DWord: 4 bytes LE; QWord: 8 bytes LE

    static RegValue fromString(const QString &s, RegType t = RegType::String);
    static RegValue fromDWord(quint32 v);
    QString toString() const; // String types as text, DWord/QWord as decimal
    quint32 toDWord() const;  // DWord; a string holding a number converts; else 0
};

// The machine's registry: both hives in one SQLite database under the system root.
// Key paths use backslashes ("SOFTWARE\\Vemuro_582_dt\\Guests"); key and value names
// compare case-insensitively and keep the case they were created with. Every write is
// one transaction; several processes and threads share the database safely (busy timeout).
// Each instance owns one connection: use one instance per thread.
class Registry {
public:
    explicit Registry(const QString &databasePath = defaultPath());
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    static QString defaultPath(); // <system root>/registry.db

    // False when the database could not be opened or is not a usable registry; every call then
    // fails and lastError() keeps the reason. A file that is no database or a damaged one is
    // kept aside as <path>.broken (see DamagedDatabase) and a new registry begins, with a
    // warning that names both.
    bool isOpen() const;
    // Why the last call failed; empty after a call that succeeded or found nothing.
    QString lastError() const;

    bool createKey(Hive hive, const QString &key, int view = DefaultView);
    bool keyExists(Hive hive, const QString &key, int view = DefaultView);
    // Creates the key (and its parents) when missing.
    bool setValue(Hive hive, const QString &key, const QString &name, const RegValue &value, int view = DefaultView);
    std::optional<RegValue> value(Hive hive, const QString &key, const QString &name, int view = DefaultView);
    bool deleteValue(Hive hive, const QString &key, const QString &name, int view = DefaultView);
    // Deletes the key with every sub-key and value. False when the key did not exist.
    bool deleteTree(Hive hive, const QString &key, int view = DefaultView);
    QStringList subKeys(Hive hive, const QString &key, int view = DefaultView);
    QStringList valueNames(Hive hive, const QString &key, int view = DefaultView);

    // Conveniences over value()/setValue().
    QString stringValue(Hive hive, const QString &key, const QString &name, const QString &fallback = {},
                        int view = DefaultView);
    bool setString(Hive hive, const QString &key, const QString &name, const QString &v, int view = DefaultView);
    bool setDWord(Hive hive, const QString &key, const QString &name, quint32 v, int view = DefaultView);

private:
    enum class OpenResult { Opened, Damaged, Failed };
    OpenResult open(const QString &databasePath);
    bool ready(); // open, and the error of an earlier call forgotten
    bool fail(const QString &what);
    void openFailed(const QString &what);
    qint64 keyId(Hive hive, const QString &key, bool create);
    QStringList names(const char *sql, Hive hive, const QString &key);

    sqlite3 *m_db = nullptr;
    QString m_error;
};

} // namespace win
