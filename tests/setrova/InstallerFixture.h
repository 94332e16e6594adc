#pragma once
// What the installer tests share: a payload with a stand-in KX that records its start, a
// watcher that answers the installer's message boxes, and clicks on skinned controls.
#include <skin/SkinWindow.h>

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace InstallerFixture {

// A payload archive at path whose KX.exe appends a line to <system root>/kx-started.txt.
bool writePayload(const QString &path);
// Lines the stand-in KX wrote so far.
QStringList kxStarts();

// The shown control of that name (the title row's buttons repeat on every page).
skin::Control *shownControl(skin::SkinWindow *window, const QString &name);
// A left click in the middle of the shown control; false when there is none.
bool click(skin::SkinWindow *window, const QString &name);

} // namespace InstallerFixture

// Answers each message box the installer opens with the next button of a script (msg_down
// once the script is used up) and records what the boxes said.
class MessageBoxAnswerer : public QObject {
public:
    struct Box {
        QString text;
        int font = -1;
        bool cancelShown = false;
    };

    explicit MessageBoxAnswerer(QStringList script = {});
    QList<Box> boxes;
    // Runs while a box is open, before it is answered.
    std::function<void()> whileOpen;

private:
    void look();

    QStringList m_script;
    QTimer m_timer;
};
