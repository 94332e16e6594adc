#pragma once

namespace win {

// The programs stand on a Chinese Windows: the toolkit's own texts (standard buttons, file and
// folder dialogs, message boxes, context menus of text fields and web views) speak Chinese
// whatever the machine's locale. Loads Qt's Chinese translations (Debian's, from the toolkit's
// translations folder) and our own for the web view's menu, and keeps the desktop's native
// dialogs out, which would speak the desktop's language. The default locale becomes Chinese, and
// the file dialogs' dates follow it (FileDialogDates). Call once, after the application
// object exists; a missing translation leaves the toolkit's English and a warning.
void useSystemLanguage();

} // namespace win
