#pragma once
#include <QRect>
#include <QWidget>

namespace Ui {
class TitlebarWidget;
}

// The player window's title bar: the game's icon and name, minimize and close. It acts on its
// parent at construction, the player window. GUI thread only.
class TitlebarWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitlebarWidget(QWidget *parent = nullptr);
    ~TitlebarWidget() override;

    // Shows the title, and the icon of the emulator's app in front when the game list has one;
    // then the player takes that icon and the title. Otherwise the logo is the program's again and
    // the player takes the program's logo as its icon.
    void refreshTitle(const QString &title);
    // Buttons for the bar's current width: minimize and close at the right end, and the title in
    // the room before them.
    void relayout();
    // Where the minimize button starts; the caption that drags the player ends there.
    int minButtonX() const;

public slots:
    // Hides the player, brings the game hall forward and stops the app in front (or sends the
    // emulator home when it cannot be named or stopped).
    void on_closeBtn_clicked();
    void on_minBtn_clicked();

signals:
    // The user's own 最小化, before the player minimises.
    void minimiseRequested();

private:
    // The title whole when it fits its room, else cut short with "…".
    void showTitle();

    Ui::TitlebarWidget *ui;
    QString m_title;
    QWidget *m_player;
    // The program's logo as the form shows it, for a game without an icon.
    QRect m_formLogoGeometry;
    QString m_formLogoStyle;
};
