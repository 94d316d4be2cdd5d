// Away from Windows there is no user locale to read: the fallback set stands.
#include "rtl/FormatSettings.h"

namespace rtl::detail {

FormatSettings ReadUserFormatSettings() {
  return FormatSettings{};
}

}  // namespace rtl::detail
