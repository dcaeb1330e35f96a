#pragma once
// The message dialog: caption = application title, no icon, the text word-wrapped to at
// most half the screen's width, one "OK" button for Enter and Escape, centred on the screen,
// modal over all of the application's windows.
#include <string_view>

void ShowMessage(std::string_view text);

namespace app {
constexpr int kMessageTextId = 0xFFFF;  // as in the system's message boxes
}
