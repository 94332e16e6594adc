#pragma once
#include <QString>

// The name the front end shows and traces for a key, as key-map files write them ("W", "Space",
// "Up"); keys Qt has no name for (modifiers, dead keys) by their modifier's or X's name.
namespace KeyName {
// key: the Qt key code; keysym: the X keysym of the key press (0 when unknown). Empty for no key.
QString of(int key, quint32 keysym);
} // namespace KeyName
