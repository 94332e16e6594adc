#pragma once
#include <QString>

// The user's preferences, a plain value record. The main window owns the live record; the
// settings and quit dialogs edit copies and hand them back.
class UserSettings {
public:
    quint32 bosskey = 0;
    bool isAutoStart = false;
    bool minWhenClosed = false;
    bool hideWhenGameStartUp = false;
    QString installationPackagePath;
    quint32 holdType = 0;
    bool useXunlei = false;
    bool quitConfirm = false;
    qint32 resolution = 0;

    // Reads <dataDir>/DefaultSetting.ini; without that file, the built-in defaults (the
    // download folder under programDir). A key missing from an existing file reads as 0,
    // false or empty text. Writes nothing.
    void load(const QString &dataDir, const QString &programDir);
    // Writes all nine keys to <dataDir>/DefaultSetting.ini (replaced atomically), keeping the
    // file's other keys; it needs no room outside dataDir. False with errorText, which names what
    // failed, when the new file does not hold them.
    bool save(const QString &dataDir, QString *errorText = nullptr) const;

    // Writes or removes the Run value that starts this program at logon.
    static bool setAutostart(bool on);
    // The Run value's name and data for this program.
    static QString autostartValueName();
    static QString autostartValueData();

    // An absolute folder other than the root that exists writable or can be created.
    static bool isUsableDownloadFolder(const QString &path);

    // 0, 1 or 2 from the emulator's frame-buffer width (960, 1440, 1920); 0 when unknown.
    static qint32 resolutionFromEmulator();

    bool operator==(const UserSettings &other) const;
    bool operator!=(const UserSettings &other) const { return !(*this == other); }
};
