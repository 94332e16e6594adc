#pragma once
#include <QString>

namespace win {

// The folder that stands for the whole Windows machine: registry, window directory,
// mutexes, shell folders. KX_SYSTEM_ROOT, else $XDG_DATA_HOME/kestrix.
QString systemRoot();
// <root>/run: per-boot state (window entries, message sockets, mutex files). Created on demand.
QString runDir();

}  // namespace win
