#pragma once
// Reads a form's description as written: a text of nested objects and their properties,
//   object Form1: TForm1
//     Caption = 'Title'
//     object Button1: TButton
//       Left = 8
//       OnClick = Button1Click
//     end
//   end
// Values: integers, 'strings' (with '' for a quote, #nn for a character code, + to join
// lines), identifiers, [sets], and {hex bytes}. The executable stores the binary form made
// from such a text at build time (vcl/form_binary.h).
#include <string>
#include <string_view>
#include <vector>

#include "vcl/classes.h"

namespace vcl {

struct TPropertyDesc {
  std::string name;  // may be dotted: Font.Name
  TValue value;
  int line = 0;
};

struct TObjectDesc {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<TPropertyDesc> properties;
  std::vector<TObjectDesc> children;
};

// Throws EReadError naming the line for text that is not a description.
TObjectDesc ParseDescription(std::string_view text);

}  // namespace vcl
