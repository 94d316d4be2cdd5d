// What zelvane-fitprobe.dll reports to the driver: the text extent of each
// child of a form, measured inside the form's own process with the control's
// own font (a font handle is of no use in another process), and how many of
// its characters that font has no glyph for.
#pragma once

#include <windows.h>

namespace fitprobe {

// The driver creates a mapping of this name, with its own process id
// appended, installs FitProbeHook on the form's thread and sends the form
// this registered message with that process id as wParam.
constexpr wchar_t kMappingPrefix[] = L"ZelvaneFitProbe-";
constexpr wchar_t kMessageName[] = L"ZelvaneFitProbe";
constexpr char kHookName[] = "FitProbeHook";

struct Entry {
  int id;
  int hasFont;  // 0: the control has no font of its own (WM_GETFONT gave none)
  int width;    // of the text as the control shows it
  int height;
  int missing;  // characters without a glyph in the font (drawn as boxes); -1: not known
};

struct Report {
  int count;  // -1 until the probe has run
  Entry entries[32];
};

}  // namespace fitprobe
