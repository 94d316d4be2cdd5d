zelvane_add_test(reply_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplyParserTest.cpp
  LIBS zelvane_reply)
# The same checks against the real locale, once per locale (under Wine).
zelvane_add_test(reply_locale_ru_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplyLocaleTest.cpp
  LIBS zelvane_reply
  ENV ZELVANE_LOCALE_EXPECT=ru LC_ALL=ru_RU.UTF-8)
zelvane_add_test(reply_locale_us_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplyLocaleTest.cpp
  LIBS zelvane_reply
  ENV ZELVANE_LOCALE_EXPECT=us LC_ALL=en_US.UTF-8)
# Wine rewrites the prefix's regional settings whenever a process starts in
# another locale than the last one, so a test that reads the real locale
# must not run beside any other Wine process of the same prefix.
set_tests_properties(reply_locale_ru_tests reply_locale_us_tests PROPERTIES RUN_SERIAL TRUE)
