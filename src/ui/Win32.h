#pragma once
// For the window layer's Win32 files and WinMain: <windows.h> and the wide
// text conversions (rtl/WideText.h) under the names these files use.

#include <windows.h>

// The window layer has MessageBox members of its own; the A/W macro would
// rename them in these files only.
#undef MessageBox

#include "rtl/WideText.h"

namespace ui::win32 {

using rtl::Narrow;
using rtl::Widen;

}  // namespace ui::win32
