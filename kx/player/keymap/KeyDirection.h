#pragma once

// Direction numbers of swipe and tilt keys: the key-map file's lines, the editor's key maps and
// the fields of the swipe and tilt panels all use them (as plain ints in maps and signals).
enum class KeyDirection : int { Up = 0, Down = 1, Left = 2, Right = 3 };
