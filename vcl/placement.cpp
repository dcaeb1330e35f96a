#include "vcl/placement.h"

namespace vcl {

namespace {

// One axis: the window's start, its size, and the work area's start and end.
LONG Fit(LONG at, LONG size, LONG from, LONG to) {
  if (size >= to - from) return from;
  if (at < from) return from;
  if (at + size > to) return to - size;
  return at;
}

}  // namespace

POINT PlaceInWorkArea(const RECT& wanted, const RECT& work) {
  return {Fit(wanted.left, wanted.right - wanted.left, work.left, work.right),
          Fit(wanted.top, wanted.bottom - wanted.top, work.top, work.bottom)};
}

POINT PlaceOnItsMonitor(const RECT& wanted) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoA(monitor, &info)) return {wanted.left, wanted.top};
  return PlaceInWorkArea(wanted, info.rcWork);
}

}  // namespace vcl
