#pragma once
#include "SkinPngImage.h"

#include <QDialog>
#include <QImage>

class CSkinGdipButton;
class CSkinPngButton;

// Update's skinned modal question: a message, an optional icon, a confirm and a cancel button
// and a close button, drawn from PNG pictures. Dragged by its top strip.
class CMessBox : public QDialog {
    Q_OBJECT
public:
    enum Icon { IconError = 1, IconQuestion = 2, IconWarning = 3, IconNone = 4 };
    static constexpr int Width = 438;
    static constexpr int Height = 203;

    explicit CMessBox(QWidget *parent = nullptr);

    // style: bits 0-3 the buttons (0 one, 1 or 2 two; above 2 counts as 1), bits 4-11 the icon
    // (1 error, 2 question, 3 warning; anything else none). Runs modally and answers 1 for the
    // confirm button or Enter, 0 for cancel, the close button or Escape. The caption is kept,
    // not drawn.
    int showMessage(const QString &message, quint32 style, const QString &caption = {});

    QString message() const { return m_message; }
    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(int buttons, int icon);
    void finish(int result);

    QString m_message;
    QString m_caption;
    int m_result = 1;
    SkinPngImage m_background;
    SkinPngImage m_icons[3];
    QImage m_picture;
    CSkinGdipButton *m_close;
    CSkinPngButton *m_confirm;
    CSkinPngButton *m_cancel;
};
