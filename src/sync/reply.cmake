add_library(zelvane_reply STATIC ${CMAKE_CURRENT_LIST_DIR}/ReplyParser.cpp)
target_link_libraries(zelvane_reply PUBLIC zelvane_rtl)
