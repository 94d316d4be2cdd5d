// The Win32 backends of /sync against the real calls: the message table
// built into the program, and the console line through a redirected output.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "rtl/Unicode.h"
#include "unattended/Console.h"
#include "unattended/EventLog.h"

namespace {

// What the Event Viewer does with an event: the message of its id from the
// source's message file, the insertion strings put in.
std::wstring EventText(DWORD eventId, const wchar_t* insertion) {
  wchar_t buffer[512];
  DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(insertion)};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                      GetModuleHandleW(nullptr), eventId,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 512,
                                      reinterpret_cast<va_list*>(arguments));
  return std::wstring(buffer, length);
}

TEST(EventMessages, EveryEventIdShowsTheLineItself) {
  for (const unattended::SyncOutcome::Kind kind :
       {unattended::SyncOutcome::Kind::Set, unattended::SyncOutcome::Kind::NoConnection,
        unattended::SyncOutcome::Kind::ExchangeFailed, unattended::SyncOutcome::Kind::BadSettings,
        unattended::SyncOutcome::Kind::RefusedByBound,
        unattended::SyncOutcome::Kind::ProxyRefused}) {
    const DWORD id = unattended::EventId(kind);
    EXPECT_EQ(EventText(id, L"Clock set from 127.0.0.1."), L"Clock set from 127.0.0.1.\r\n")
        << "event id " << id;
  }
  EXPECT_EQ(EventText(7, L"x"), L"") << "an id beyond the table";
}

TEST(ConsoleLine, RedirectedOutputGetsTheLineInUtf8) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, write));
  unattended::PlatformConsole().WriteLine(rtl::Utf8(u8"Zelvane: Готово!").str());
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(write);
  std::string bytes;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(read);
  EXPECT_EQ(bytes, reinterpret_cast<const char*>(u8"Zelvane: Готово!\r\n"));
}

}  // namespace
