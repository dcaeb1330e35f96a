// Replaces the run time's default terminate handler, which prints a demangled type name and
// so links the whole demangler. Both programs catch every error themselves (the window at
// its barrier, vcl::Barrier, telmora-cli in main), and the window has nowhere to print anyway.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
