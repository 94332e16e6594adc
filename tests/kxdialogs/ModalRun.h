#pragma once
// Driving dialogs that run modally: act on one as soon as its run has begun.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

// Runs action on the active modal widget once it is up (a QDialog, checked).
inline void whenModal(const std::function<void(QDialog *)> &action) {
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        action(dialog);
    });
}

// "esc" presses Escape, "close" closes the window, any other text clicks that button.
inline void act(QDialog *dialog, const QString &how) {
    if (how == QLatin1String("esc"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == QLatin1String("close"))
        dialog->close();
    else
        QTest::mouseClick(dialog->findChild<QPushButton *>(how), Qt::LeftButton);
}
