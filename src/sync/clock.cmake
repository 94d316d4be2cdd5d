# The clock setter: portable logic over the ClockApi seam; the real Win32
# calls only in the Windows build.
add_library(zelvane_clock STATIC ${CMAKE_CURRENT_LIST_DIR}/ClockSetter.cpp)
if(WIN32)
  target_sources(zelvane_clock PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ClockApi_win32.cpp)
  # OpenProcessToken, LookupPrivilegeValueA and AdjustTokenPrivileges.
  target_link_libraries(zelvane_clock PUBLIC advapi32)
endif()
target_link_libraries(zelvane_clock PUBLIC zelvane_rtl)
