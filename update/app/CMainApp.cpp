#include "CMainApp.h"

#include "CMainDlg.h"

#include <QEventLoop>
#include <cstdio>
#include <memory>
#include <unistd.h>

bool CMainApp::InitInstance() {
    auto dialog = std::make_unique<CMainDlg>(m_env);
    if (!dialog->OnInitDialog())
        return false;
    dialog->centreOnScreen();
    dialog->show();
    QEventLoop loop;
    QObject::connect(dialog.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (dialog->workersRunning() > 0) {
        // A worker still runs (the user cancelled a download): it ends with the process, as
        // it would on Windows, instead of calling back into a destroyed dialog.
        std::fflush(nullptr);
        ::_exit(ExitInstance());
    }
    return false;
}
