#pragma once
// The message dialog: caption = application title, no icon, the text word-wrapped to at
// most half the screen's width, one "OK" button for Enter and Escape, centred on the screen,
// modal over all of the application's windows.
#include <windows.h>

#include <string_view>

void ShowMessage(std::string_view text);

// The system's Yes/No question box, owned by owner (and modal over all of the application's
// windows), captioned with the application title, No the default button. True only for Yes:
// Enter on No, Escape or closing the box answer no.
bool AskYesNo(HWND owner, std::string_view question);

namespace shell {
constexpr int kMessageTextId = 0xFFFF;  // as in the system's message boxes
}
