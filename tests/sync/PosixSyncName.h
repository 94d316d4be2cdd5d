#pragma once
// glibc's <unistd.h> (pulled in by GoogleTest) declares ::sync(), whose name
// clashes with our namespace sync. Force-included (-include) ahead of every
// other header in native tests: it declares glibc's function under another
// name, and the include guard keeps the real name from coming back.

#if __has_include(<unistd.h>)
#define sync posix_sync
#include <unistd.h>
#undef sync
#endif
