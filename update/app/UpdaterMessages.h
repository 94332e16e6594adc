#pragma once
#include <QtGlobal>

// Window messages of Update's dialog (wParam 0 and lParam 0 unless said otherwise).
namespace UpdaterMessages {
constexpr quint32 MSG_FINISH_UPDATE = 9;         // posted to itself when unpacking succeeded
constexpr quint32 WM_SYSCOMMAND = 0x0112;        // the taskbar's close command, posted
constexpr quint32 MSG_UPGRADE_NOTICE = 0x40A;    // posted to the windows of a running KX
constexpr quint32 MSG_TRAY_NOTIFY = 0x465;       // the tray icon's callback; lParam the mouse message
constexpr quint32 MSG_REFRESH_STATE = 0x466;     // posted to itself after every state change
constexpr quint32 MSG_UPDATER_ACTIVATE = 0x467;  // posted by Halvex to bring the window forward
constexpr quint32 MSG_SHOW_IN_TASKBAR = 0x468;   // shows the window in the taskbar, menu mode
constexpr quint32 MSG_UPDATER_MENU_MODE = 0x469; // a first-run run relaunches in menu mode
constexpr quint32 WM_LBUTTONUP = 0x0202;         // tray notices: a left click released
constexpr quint32 WM_RBUTTONUP = 0x0205;         // and a right one
constexpr quint32 TrayIconId = 128;
} // namespace UpdaterMessages
