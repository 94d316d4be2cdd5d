#pragma once
// glibc's <unistd.h> (pulled in by GoogleTest) declares ::sync(), whose name
// clashes with our namespace sync. Include this first in a native test that
// uses both: it declares glibc's function under another name.

#if __has_include(<unistd.h>)
#define sync posix_sync
#include <unistd.h>
#undef sync
#endif
