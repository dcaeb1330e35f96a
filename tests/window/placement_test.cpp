// Where the window goes in a monitor's work area, as a function of rectangles.
#include <gtest/gtest.h>

#include <windows.h>

#include "vcl/placement.h"

namespace {

// One row of the table: a label for the trace, the rectangle the window wants, the monitor's work
// area, and the top-left corner the window should end up at. Rectangles are left, top, right,
// bottom, and the right and bottom are exclusive: a window whose right is 1024 in an area whose
// right is 1024 fits.
struct PlaceCase {
  const char* what;
  RECT wanted, work;
  POINT expected;
};

// Worked example for "over the right edge": the wanted right of 837 passes the area's 800 by 37,
// so x goes from 150 to 113, while the bottom of 487 is within 570 and y stays. A window wider or
// taller than the area is pinned to the area's left or top instead.
const PlaceCase kPlaces[] = {
    {"fits: stays", {150, 235, 837, 487}, {0, 0, 1024, 738}, {150, 235}},
    {"touches the right and bottom edges exactly: stays", {337, 486, 1024, 738}, {0, 0, 1024, 738}, {337, 486}},
    {"one pixel over the right edge: one pixel left", {338, 235, 1025, 487}, {0, 0, 1024, 738}, {337, 235}},
    {"over the right edge: left by the overhang", {150, 235, 837, 487}, {0, 0, 800, 570}, {113, 235}},
    {"over the bottom edge: up by the overhang", {150, 400, 837, 652}, {0, 0, 1024, 600}, {150, 348}},
    {"over both edges", {600, 500, 1287, 752}, {0, 0, 1024, 600}, {337, 348}},
    {"wider than the area: at its left, top kept", {225, 352, 1253, 717}, {0, 0, 1024, 738}, {0, 352}},
    {"exactly as wide as the area: at its left", {10, 20, 1034, 120}, {0, 0, 1024, 738}, {0, 20}},
    {"larger both ways: at the area's top-left", {150, 235, 1200, 1000}, {0, 30, 1024, 768}, {0, 30}},
    {"left of the area (a taskbar on the left): right to its edge", {150, 235, 837, 487}, {200, 0, 1224, 768}, {200, 235}},
    {"above the area (a taskbar on top): down to its edge", {150, 10, 837, 262}, {0, 40, 1024, 768}, {150, 40}},
    {"a second monitor at negative coordinates", {-900, 100, -213, 352}, {-1280, 0, 0, 1024}, {-900, 100}},
    {"on the second monitor, over its right edge", {-500, 100, 187, 352}, {-1280, 0, 0, 1024}, {-687, 100}},
};

TEST(Placement, TheWindowKeepsItsPlaceOrMovesAsLittleAsFitsTheWorkArea) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.what);
    // x and y are checked separately so that a failure names which coordinate of which case went
    // wrong.
    const POINT at = vcl::PlaceInWorkArea(c.wanted, c.work);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

}  // namespace
