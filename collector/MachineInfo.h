#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <string>

// The machine's part of every report, as the usage service expects the texts.
struct MachineInfo {
    std::string mac; // "00-1A-2B-3C-4D-5E", empty when no adapter qualifies
    std::string os;
    std::string sr; // "1920x1080"
    std::string ln; // "zh-cn", "tw-cn", "English" or the decimal language id
};

// Asks the system; may take a moment (adapters, screen), so it runs on the information thread.
MachineInfo gatherMachineInfo();

std::string macText(const QByteArray &address);
std::string languageText(quint16 languageId);
std::string osText(const QString &osName);
std::string sessionIdText(qint64 startTime, const std::string &mac);
