#pragma once
// glibc's <unistd.h> declares ::sync(), which clashes with namespace sync in
// any file that sees both, and GoogleTest includes <unistd.h>. Included
// first, this declares that function under another name; the include guard
// of <unistd.h> keeps later includes from declaring it again.
#if __has_include(<unistd.h>)
#define sync posix_sync
#include <unistd.h>
#undef sync
#endif
