#pragma once
#include <win/Registry.h>

#include <QByteArray>
#include <QString>
#include <memory>

// One open registry key for one use: open, write, destroy.
class RegKeyHelp {
public:
    // The product's uninstall entry, whose DisplayVersion Update rewrites.
    static const QString ProductUninstallKey;

    explicit RegKeyHelp(const QString &registryPath = win::Registry::defaultPath());
    virtual ~RegKeyHelp();

    // Opens an existing key (64-bit view); false when it does not exist or the registry cannot be opened.
    bool Open(win::Hive root, const QString &subKey);
    // data as the value's bytes; for text types a trailing NUL is not part of the text.
    bool Write(const QByteArray &valueName, const QByteArray &data, win::RegType type);
    QString lastError() const { return m_error; }

private:
    QString m_registryPath;
    std::unique_ptr<win::Registry> m_registry;
    win::Hive m_root = win::Hive::LocalMachine;
    QString m_key;
    QString m_error;
};
