// What std::terminate does in the shipped program: abort. libstdc++'s default
// handler writes the type of the exception that was not caught, demangled, to
// stderr, which a GUI program does not have; defining the handler here keeps
// its object, and with it the whole C++ demangler (about 50 KB), out of the
// exe. No exception leaves a handler of the program: the window layer's
// guard catches them all.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
