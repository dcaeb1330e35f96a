#pragma once
// Where a window goes on its monitor: its own place where it fits the work area, otherwise
// moved as little as fits, and a window larger than the work area at the area's top-left.
#include <windows.h>

namespace vcl {

// The top-left corner for a window wanted at `wanted` (screen coordinates) in `work`.
POINT PlaceInWorkArea(const RECT& wanted, const RECT& work);

// The same for the work area of the monitor the wanted rectangle lands on.
POINT PlaceOnItsMonitor(const RECT& wanted);

}  // namespace vcl
