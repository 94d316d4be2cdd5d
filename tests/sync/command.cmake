# The fetch-and-set command against scripted peers on 127.0.0.1.
zelvane_add_test(command_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FetchCommandTest.cpp
          ${PROJECT_SOURCE_DIR}/tests/net/NetworkEnvironment.cpp
  LIBS zelvane_command zelvane_net_testing)
target_compile_definitions(command_tests PRIVATE ZELVANE_TIME_SERVER_HOST="${TIME_SERVER_HOST}")
