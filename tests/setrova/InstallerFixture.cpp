/*
 * Builds a small payload archive, reports how often its program was started, and drives the
 * installer's windows by control name. Controls are found by walking the window's control tree,
 * then clicked with real mouse events. Message boxes are handled by a timer that keeps looking for
 * an open one, so the event loop must be running for them to be answered.
 */
#include "InstallerFixture.h"

#include "CMessageBoxFrameWnd.h"
#include "TestArchives.h"

#include <skin/Containers.h>
#include <skin/Label.h>
#include <win/SystemRoot.h>

#include <QApplication>
#include <QFile>
#include <QTest>

namespace InstallerFixture {

bool writePayload(const QString &path) {
    using TestArchives::Entry;
    // Appends its own path, so each start adds one line and the number of lines is the number of
    // starts.
    const QByteArray kx = "#!/bin/sh\necho \"$0\" >> \"$KX_SYSTEM_ROOT/kx-started.txt\"\n";
    return TestArchives::write7z(path,
                                 {Entry{QStringLiteral("KXshouyou"), {}, Entry::Folder},
                                  Entry{QStringLiteral("KXshouyou/KX.exe"), kx, Entry::File, 0755},
                                  Entry{QStringLiteral("KXshouyou/Uninstall.exe"), "uninstall", Entry::File, 0755},
                                  Entry{QStringLiteral("KXshouyou/libHalvex.so"), "halvex"},
                                  Entry{QStringLiteral("KXshouyou/ProgramData/UserData/a.cfg"), "keys"}});
}

QStringList kxStarts() {
    QFile f(win::systemRoot() + QStringLiteral("/kx-started.txt"));
    // The file does not exist before the first start, so a failed open means no starts.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {
// Goes depth first and returns the first shown match. A hidden control of that name is passed over
// and the search goes on, also among its children.
skin::Control *search(skin::Control *control, const QString &name) {
    if (control->name() == name && control->isShown())
        return control;
    if (auto *container = dynamic_cast<skin::Container *>(control)) {
        for (int i = 0; i < container->count(); ++i) {
            if (skin::Control *hit = search(container->itemAt(i), name))
                return hit;
        }
    }
    return nullptr;
}
} // namespace

skin::Control *shownControl(skin::SkinWindow *window, const QString &name) {
    return window->root() ? search(window->root(), name) : nullptr;
}

bool click(skin::SkinWindow *window, const QString &name) {
    skin::Control *control = shownControl(window, name);
    if (!control)
        return false;
    // The centre of the control's rectangle is used as a position in the window, which receives
    // the click.
    QTest::mouseClick(window, Qt::LeftButton, {}, control->pos().center());
    return true;
}

} // namespace InstallerFixture

MessageBoxAnswerer::MessageBoxAnswerer(QStringList script) : m_script(std::move(script)) {
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::look);
    m_timer.start(5);
}

void MessageBoxAnswerer::look() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = dynamic_cast<CMessageBoxFrameWnd *>(widget);
        if (!box || !box->isVisible())
            continue;
        auto *text = box->findControl<skin::Label>(QStringLiteral("errr_text"));
        boxes << Box{text->text(), text->fontIndex(), box->findControl(QStringLiteral("msg_cancel"))->isVisible()};
        // Stopped so that an event loop run by whileOpen or the click cannot record the same box
        // twice.
        m_timer.stop();
        if (whileOpen)
            whileOpen();
        const QString button = m_script.isEmpty() ? QStringLiteral("msg_down") : m_script.takeFirst();
        InstallerFixture::click(box, button);
        m_timer.start(5);
        // One box for each tick; the list of windows may be out of date after the click.
        return;
    }
}
