#pragma once
#include "HeldKey.h"
#include "HostWatcher.h"
#include "ScreenModel.h"

#include "win/WindowDirectory.h"

#include <QTimer>
#include <QWidget>
#include <memory>

// The edition's front-end window "Vemuro 应用播放器": the emulated screen, registered in the
// window directory with its X11 id so the player can embed it. An app launched offers it
// (the entry turns visible) and the home screen withdraws it; it is mapped only while offered
// and held by a window of another program, never as a window of the desktop by itself.
// Messages from the library and the tools arrive through the directory on the GUI thread.
class FrontendWindow : public QWidget {
    Q_OBJECT
public:
    FrontendWindow();
    ~FrontendWindow() override;

    // Creates the native window, unmapped, and registers it.
    bool registerWindow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    qint64 handleMessage(quint32 message, quint64 wParam, qint64 lParam);
    void setOffered(bool offered);
    void updateMapping();
    void reloadState();
    void reloadKeyMap();
    void applyOrientation();
    void showToast(const QString &text);
    void startShake();
    // Paints at once and waits until the X server has the pixels.
    void drawNow();

    EditionState m_stateFile;
    ScreenModel m_model;
    QSize m_frameSize;
    QTimer m_toastTimer;
    QTimer m_shakeTimer;
    HeldKey m_heldKey;
    int m_shakeStep = 0;
    bool m_offered = false;
    std::unique_ptr<HostWatcher> m_host;
    std::unique_ptr<win::RegisteredWindow> m_registration;
};
