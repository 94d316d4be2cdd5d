// TForm1's design over the real windows (under Wine in the test run), with
// the registry and WinSock faked.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "FakeRegistry.h"
#include "FakeWinSock.h"
#include "app/ControlIds.h"
#include "app/Unit1.h"
#include "rtl/Unicode.h"
#include "ui/Application.h"

namespace {

using app::TForm1;

HWND H(void* handle) {
  return static_cast<HWND>(handle);
}

// Sends WM_GETTEXT straight to the window, so it reads controls as well as top-level captions. The
// 256 counts the closing zero: a longer text comes back cut to 255 characters.
std::wstring WideText(HWND hwnd) {
  wchar_t buffer[256] = {};
  SendMessageW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

RECT ClientRectOf(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // A RECT is laid out as two POINTs, hence the count of 2. Mapping from nullptr (the screen) to
  // the parent turns screen coordinates into the parent's client coordinates, the ones the design
  // table uses.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Each test gets its own application, form and fakes, so settings saved by one test never reach
// another. Members are built in declaration order and destroyed in reverse: the form refers to
// app, registry and winsock, and winsock to log, so those must stay declared before their users.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Initialize(app::kApplicationClass);
    app.SetTitle("Zelvane");
    // Installed before the form is created, so a message box raised even during creation is
    // recorded in boxes and answered with OK instead of waiting for a user.
    app.SetMessageBoxHook([this](void*, const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return ui::kIdOk;
    });
    app.CreateForm(form);
    ASSERT_TRUE(form.Created());
    hwnd = H(form.Handle());
  }
  HWND Item(int id) const { return GetDlgItem(hwnd, id); }
  // Posts the key rather than sending it, so that it passes through the application's message
  // loop, where Tab navigation is handled. Both messages are queued before either is processed, so
  // the key-up goes to the control that had the focus at the key-down. Some window of this thread
  // must have the focus. The 0xC0000000 sets the two bits that mark a key-up: was down, now
  // released.
  void Key(UINT vk) {
    PostMessageW(GetFocus(), WM_KEYDOWN, vk, 0);
    PostMessageW(GetFocus(), WM_KEYUP, vk, 0xC0000000);
    app.ProcessMessages();
  }

  std::vector<std::string> log;
  settings_test::FakeRegistry registry;
  testnet::FakeWinSock winsock{log};
  std::vector<std::string> boxes;
  ui::Application app{ui::Win32Windows()};
  TForm1 form{app, registry, winsock, timesync::FetchServices{}};
  HWND hwnd = nullptr;
};

TEST_F(MainWindow, FixedSingleBorderWithSystemMenuAndCloseBoxOnly) {
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 306);
  EXPECT_EQ(client.bottom, 85);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  // WS_CAPTION is two bits, one of them shared with WS_BORDER, so the whole mask is compared; a
  // test for nonzero would pass on a border alone.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_NE(style & WS_SYSMENU, 0);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & (WS_EX_APPWINDOW | WS_EX_CONTEXTHELP), 0);
  wchar_t name[32] = {};
  GetClassNameW(hwnd, name, 32);
  EXPECT_STREQ(name, L"TForm1");
  // A class background may be a system colour number plus one instead of a brush handle.
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // The outer size is the one the settings centre by.
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(form.OuterWidth(), outer.right - outer.left);
  EXPECT_EQ(form.OuterHeight(), outer.bottom - outer.top);
}

TEST_F(MainWindow, TaskbarButtonBelongsToTheApplicationWindowTitledZelvane) {
  // An owned window without WS_EX_APPWINDOW gets no taskbar button of its own, so the button comes
  // from this owner. The status therefore changes the form's caption while the owner keeps the
  // title.
  HWND owner = GetWindow(hwnd, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  wchar_t name[32] = {};
  GetClassNameW(owner, name, 32);
  EXPECT_STREQ(name, L"TApplication");
  form.SetStatus(rtl::Utf8(u8"Готово!"));
  EXPECT_EQ(WideText(hwnd), L"Готово!");
  EXPECT_EQ(WideText(owner), L"Zelvane");
}

TEST_F(MainWindow, ControlsSitWhereTheDesignPutsThemAtNinetySixDpi) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The rectangles below are pixels at 96 dpi; at another setting every comparison would fail for
  // a reason unrelated to the layout.
  ASSERT_EQ(dpi, 96) << "the test prefix runs at 96 dpi";
  const struct {
    int id;
    const wchar_t* className;
    RECT rect;  // left, top, right, bottom
  } controls[] = {
      {app::kLabel1, L"Static", {159, 64, 180, 77}},
      {app::kButton2, L"Button", {5, 4, 80, 29}},
      {app::kEdit1, L"Edit", {4, 36, 301, 57}},
      {app::kCheckBox1, L"Button", {4, 63, 54, 80}},
      {app::kEdit2, L"Edit", {55, 61, 146, 82}},
      {app::kEdit3, L"Edit", {182, 61, 222, 82}},
      {app::kCheckBox2, L"Button", {167, 7, 300, 24}},
      {app::kComboBox1, L"ComboBox", {92, 5, 157, 26}},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    HWND child = Item(c.id);
    ASSERT_NE(child, nullptr);
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    // Window class names are case-insensitive, so "Edit" and "EDIT" both pass.
    EXPECT_EQ(_wcsicmp(name, c.className), 0) << name;
    const RECT rect = ClientRectOf(child);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
  }
  // Creation order is the stacking order: the label first, then tab order.
  std::vector<int> order;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    order.push_back(GetDlgCtrlID(child));
  EXPECT_EQ(order, (std::vector<int>{app::kLabel1, app::kButton2, app::kEdit1, app::kCheckBox1,
                                     app::kEdit2, app::kEdit3, app::kCheckBox2, app::kComboBox1}));
}

TEST_F(MainWindow, CaptionsReadBackExactlyAsUtf16) {
  EXPECT_EQ(WideText(hwnd), L"Zelvane");
  EXPECT_EQ(WideText(Item(app::kCheckBox2)), L"Летнее время (+1 час)");
  EXPECT_EQ(WideText(Item(app::kButton2)), L"Get && Set");  // shown with one ampersand
  EXPECT_EQ(WideText(Item(app::kCheckBox1)), L"Proxy");
  EXPECT_EQ(WideText(Item(app::kLabel1)), L"port:");
  EXPECT_EQ(WideText(Item(app::kEdit1)), L"");
  // A drop-down list reports its selected item as its text, so this also checks the initial
  // selection.
  EXPECT_EQ(WideText(Item(app::kComboBox1)), L"GMT+0");
  const LONG checkStyle = GetWindowLongW(Item(app::kCheckBox2), GWL_STYLE);
  EXPECT_EQ(checkStyle & BS_LEFTTEXT, 0);  // the box left of the caption
  // The button kind is a number in the low bits, not a set of flags, so it is masked out and
  // compared as a whole.
  EXPECT_EQ(checkStyle & BS_TYPEMASK, BS_AUTOCHECKBOX);
}

TEST_F(MainWindow, ProxyFieldsTakeAHostNameAndFiveTypedCharactersButShowLoadedTextsInFull) {
  EXPECT_EQ(SendMessageW(Item(app::kEdit2), EM_GETLIMITTEXT, 0, 0), 255);
  EXPECT_EQ(SendMessageW(Item(app::kEdit3), EM_GETLIMITTEXT, 0, 0), 5);
  EXPECT_GT(SendMessageW(Item(app::kEdit1), EM_GETLIMITTEXT, 0, 0), 32767);
  // The limit counts text already in the field, so it is emptied first. Of the seven characters
  // typed below, the edit control refuses the last two.
  SetWindowTextW(Item(app::kEdit3), L"");
  for (wchar_t c : std::wstring(L"12x4567")) SendMessageW(Item(app::kEdit3), WM_CHAR, c, 1);
  EXPECT_EQ(form.ProxyPort(), "12x45");  // any characters, five of them
  // A host name of 255 characters can be typed, not one more.
  SetWindowTextW(Item(app::kEdit2), L"");
  for (wchar_t c : std::wstring(260, L'p')) SendMessageW(Item(app::kEdit2), WM_CHAR, c, 1);
  EXPECT_EQ(form.ProxyAddress(), std::string(255, 'p'));
  // The limit binds typing only; text set by the program may exceed it, so 300 characters survive
  // in a field that accepts 255 from the keyboard.
  form.SetProxyAddress(std::string(300, 'n'));
  EXPECT_EQ(form.ProxyAddress(), std::string(300, 'n'));
}

TEST_F(MainWindow, ZoneListHoldsTheTwentyFiveZonesInOrderAllVisibleWhenOpen) {
  HWND combo = Item(app::kComboBox1);
  // The combo box kind is a value in the low two bits, and CBS_DROPDOWNLIST is 3, both bits set.
  EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 25);
  for (int i = 0; i < 25; ++i) {
    wchar_t item[16] = {};
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
    // Index 0 is GMT-12, index 12 is GMT+0 and index 24 is GMT+12. The sign is written separately
    // from the absolute value, so zero gets its plus.
    const int hours = i - 12;
    const std::wstring expected = L"GMT" + std::wstring(hours < 0 ? L"-" : L"+") +
                                  std::to_wstring(hours < 0 ? -hours : hours);
    EXPECT_EQ(item, expected) << i;
  }
  EXPECT_EQ(form.ZoneIndex(), 12);
  form.Show();
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  // GetComboBoxInfo fails unless the structure's size is filled in.
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  RECT client{};
  GetClientRect(info.hwndList, &client);
  // A client rectangle starts at 0, so bottom is the list's height; it must hold 25 rows, and the
  // next check rules out a scroll bar.
  EXPECT_GE(client.bottom, 25 * SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(MainWindow, StartsOnButton2AndTabWalksTheVisibleControlsInOrder) {
  form.Show();
  EXPECT_EQ(GetFocus(), Item(app::kButton2));
  // Proxy fields hidden (first start): Tab skips them.
  std::vector<int> hidden;
  // Five stops are visible, so the fifth Tab wraps round to Button2. That also puts the second
  // walk, with seven stops, at the same starting point.
  for (int i = 0; i < 5; ++i) {
    Key(VK_TAB);
    hidden.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(hidden, (std::vector<int>{app::kEdit1, app::kCheckBox1, app::kCheckBox2,
                                      app::kComboBox1, app::kButton2}));
  form.SetUseProxy(true);
  std::vector<int> shown;
  for (int i = 0; i < 7; ++i) {
    Key(VK_TAB);
    shown.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(shown, (std::vector<int>{app::kEdit1, app::kCheckBox1, app::kEdit2, app::kEdit3,
                                     app::kCheckBox2, app::kComboBox1, app::kButton2}));
}

TEST_F(MainWindow, UserClickOnTheProxyBoxShowsTheFieldsOnce) {
  EXPECT_FALSE(IsWindowVisible(Item(app::kEdit2)));
  // BM_CLICK acts as a mouse press and release: the box toggles itself and notifies its parent, as
  // for a user. The second click below must undo the first.
  SendMessageW(Item(app::kCheckBox1), BM_CLICK, 0, 0);
  EXPECT_TRUE(form.UseProxy());
  // Reads the control's own WS_VISIBLE bit, because IsWindowVisible also depends on the parent
  // being shown, and this test never calls Show.
  for (int id : {app::kEdit2, app::kEdit3, app::kLabel1})
    EXPECT_NE(GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE, 0) << id;
  SendMessageW(Item(app::kCheckBox1), BM_CLICK, 0, 0);
  for (int id : {app::kEdit2, app::kEdit3, app::kLabel1})
    EXPECT_EQ(GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE, 0) << id;
}

TEST_F(MainWindow, ProgramResourcesGiveTheIconManifestAndVersion) {
  // The running test executable itself, so the program's resources have to be linked into it.
  HINSTANCE self = GetModuleHandleW(nullptr);
  EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);  // manifest
  EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr);  // version
  // The application icon is ours, 32 x 32, and the window shows the same one.
  HICON icon = static_cast<HICON>(app.Icon());
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(icon, LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
  // GetIconInfo makes new bitmaps that the caller must delete; hbmColor is null for a black and
  // white icon.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP mask{};
  GetObjectW(info.hbmMask, sizeof(mask), &mask);
  EXPECT_EQ(mask.bmWidth, 32);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(H(app.Handle()), GCLP_HICON)), icon);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  DWORD ignored = 0;
  // The size is 0 when the file has no version resource, which leaves the vector empty for the
  // check below.
  std::vector<char> version(GetFileVersionInfoSizeW(path, &ignored));
  ASSERT_FALSE(version.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(version.size()), version.data()));
  wchar_t* product = nullptr;
  UINT length = 0;
  // 0409 is U.S. English and 04B0 is code page 1200, Unicode. The returned pointer points into
  // version, which must outlive its use.
  ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_STREQ(product, L"Zelvane");
}

TEST_F(MainWindow, EndOfTheSessionSavesTheSettings) {
  SendMessageW(Item(app::kCheckBox2), BM_CLICK, 0, 0);
  // wParam tells whether the session really ends; with FALSE the changed box must not be stored
  // yet.
  SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);  // the end was cancelled
  EXPECT_FALSE(registry.Get("SOFTWARE\\Zelvane\\Options", "SummerTime").has_value());
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
  const auto stored = registry.Get("SOFTWARE\\Zelvane\\Options", "SummerTime");
  ASSERT_TRUE(stored.has_value());
  // The length is given because the text holds zeros; without it the string would stop after "1".
  // Two UTF-16 units make the 4 bytes.
  EXPECT_EQ(stored->data, std::string("1\0\0\0", 4));  // UTF-16 "1" and its zero
  // A message box here would hold up the end of the session.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, CloseBoxSavesAndEndsTheLoop) {
  // The command the title bar's close box issues. It is sent, not posted, so closing and saving
  // are over before the checks.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(app.Terminated());
  EXPECT_TRUE(boxes.empty());
  // Nothing was changed in this test, so closing stores the settings even when they are untouched.
  EXPECT_TRUE(registry.Get("SOFTWARE\\Zelvane\\Options", "GMT+").has_value());
}

}  // namespace
