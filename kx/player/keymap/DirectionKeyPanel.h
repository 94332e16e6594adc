#pragma once
#include <QDialog>
#include <QPoint>

namespace Ui {
class DirectionKeyPanel;
}
class QLineEdit;

// The panel shared by the swipe and tilt overlays: a 375 x 374 picture with one key field at each
// edge (KeyDirection: top 0, bottom 1, left 2, right 3), dragged within the editor and removed
// with its close button. The subclass names the picture and turns key edits and the close
// into its own signals.
class DirectionKeyPanel : public QDialog {
    Q_OBJECT
public:
    // name: the object name and the picture's stem under :/res/res/keymap/.
    DirectionKeyPanel(QWidget *parent, const QString &name, const QString &hint);
    ~DirectionKeyPanel() override;

    // Shows key upper-cased in the field of type (0..3; others touch no field) and reports it.
    void setDirectionKey(int type, const QString &key);
    void setKey(int type, const QString &key) { setDirectionKey(type, key); }
    // Empties the four fields; reports nothing.
    void clearKeys();

signals:
    void sendlock(bool);
    void sendDrag(bool);

protected:
    virtual void reportKey(const QString &key, int type) = 0;
    virtual void reportClose() = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void closeBtn_clicked();
    void on_lineEdit_top_textEdited(const QString &text);
    void on_lineEdit_bottom_textEdited(const QString &text);
    void on_lineEdit_left_textEdited(const QString &text);
    void on_lineEdit_right_textEdited(const QString &text);

private:
    QLineEdit *field(int type) const;
    void edited(int type, const QString &text);

    Ui::DirectionKeyPanel *m_ui;
    QString m_picture;
    QPoint m_dragOffset;
};
