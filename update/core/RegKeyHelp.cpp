/*
 * Writes values into a registry key that must already exist. Open has to succeed before Write,
 * which uses the hive and key remembered there; both work on the 64-bit view.
 */
#include "RegKeyHelp.h"

const QString RegKeyHelp::ProductUninstallKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KXshouyou");

RegKeyHelp::RegKeyHelp(const QString &registryPath) : m_registryPath(registryPath) {}

RegKeyHelp::~RegKeyHelp() = default;

bool RegKeyHelp::Open(win::Hive root, const QString &subKey) {
    // Forgotten first, so that after a failed Open a Write is refused instead of reaching the
    // previous key.
    m_key.clear();
    // The registry is opened at the first use and kept for later calls.
    if (!m_registry)
        m_registry = std::make_unique<win::Registry>(m_registryPath);
    if (!m_registry->isOpen()) {
        m_error = m_registry->lastError();
        return false;
    }
    if (!m_registry->keyExists(root, subKey, win::View64)) {
        m_error = QStringLiteral("no key %1").arg(subKey);
        return false;
    }
    m_root = root;
    m_key = subKey;
    return true;
}

bool RegKeyHelp::Write(const QByteArray &valueName, const QByteArray &data, win::RegType type) {
    if (m_key.isEmpty()) {
        m_error = QStringLiteral("no key is open");
        return false;
    }
    win::RegValue value;
    value.type = type;
    value.data = data;
    const bool text = type == win::RegType::String || type == win::RegType::ExpandString;
    // One NUL at most is dropped, and binary data keeps its own.
    if (text && value.data.endsWith('\0'))
        value.data.chop(1);
    if (!m_registry->setValue(m_root, m_key, QString::fromUtf8(valueName), value, win::View64)) {
        m_error = m_registry->lastError();
        return false;
    }
    return true;
}
