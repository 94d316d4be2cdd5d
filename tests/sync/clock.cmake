# The clock setter on a recording fake (both builds), and on the real calls
# under Wine (Win32 build only; it needs a display for its window).
zelvane_add_test(clock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClockSetterTest.cpp
  LIBS zelvane_clock)
if(WIN32)
  zelvane_add_test(clock_win32_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClockSetterWin32Test.cpp
    LIBS zelvane_clock user32)
endif()
