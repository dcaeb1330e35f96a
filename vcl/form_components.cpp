// TForm::Components in a file of its own: the tools and tests list a form's components, the
// program never does, and a function in forms.cpp would be linked into it all the same
// (the unwind tables keep every function of a linked object).
#include "vcl/forms.h"

namespace vcl {

std::vector<TComponent*> TForm::Components() const {
  std::vector<TComponent*> all;
  for (const auto& c : components_) all.push_back(c.get());
  return all;
}

}  // namespace vcl
