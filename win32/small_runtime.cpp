#include <cstdlib>
#include <exception>

// Replaces the C++ library's handler, which brings a 75 KiB name demangler to print to a console we do not have.
void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }
