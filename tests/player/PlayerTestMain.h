#pragma once
// main() of a player test: an X server of the test's own (the keyboard focus, the stacking, the
// screen and a compositing manager are the test's alone, whatever runs beside it), the emulator
// stand-in's environment in a temporary folder, the program folder (the test's own) without what
// an earlier run kept there, then the test object made for that folder.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

int runPlayerTest(int argc, char **argv, const std::function<std::unique_ptr<QObject>(const QString &folder)> &make);
