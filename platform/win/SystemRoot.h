#pragma once
#include <QString>
#include <functional>

namespace win {

// The folder that stands for the whole Windows machine: registry, window directory,
// mutexes, shell folders. KX_SYSTEM_ROOT, else $XDG_DATA_HOME/kestrix. A KX_SYSTEM_ROOT that is
// not absolute and clean is replaced in the environment by the folder it names, for every
// process started from here on.
QString systemRoot();
// The root that an environment names, by the same rule, without creating it; lookup gives a
// variable's value (empty when unset). Relative paths are taken as they stand.
QString systemRootOf(const std::function<QString(const char *name)> &lookup);
// Whether the root and its run folder are folders this process can write in; false, with the
// folder and the reason in *error, when the machine cannot be used at all (a file at the root's
// name, a read-only file system, no permission).
bool systemRootUsable(QString *error);
// <root>/run: per-boot state (window entries, message sockets, mutex files). Created on demand.
QString runDir();

} // namespace win
