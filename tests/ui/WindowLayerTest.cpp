// The window layer over real windows (under Wine in the test run).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/FormatSettings.h"
#include "rtl/Unicode.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"

namespace {

HWND H(void* handle) {
  return static_cast<HWND>(handle);
}

std::wstring WideText(HWND hwnd) {
  wchar_t buffer[256] = {};
  SendMessageW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

ui::FormDesign TestDesign() {
  ui::FormDesign design;
  design.windowClass = "TLayerTestForm";
  design.caption = "Layer";
  design.left = 40;
  design.top = 50;
  design.clientWidth = 240;
  design.clientHeight = 90;
  return design;
}

std::vector<std::string> Items(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) items.push_back("item " + std::to_string(i));
  return items;
}

class TestForm : public ui::Form {
 public:
  explicit TestForm(ui::Application& app)
      : ui::Form(app, TestDesign()),
        button(*this, 11, {5, 4, 75, 25}, "Go"),
        edit(*this, 12, {5, 34, 80, 21}, "", 5),
        box(*this, 13, {90, 34, 80, 17}, "Box"),
        hiddenEdit(*this, 14, {5, 60, 80, 21}, ""),
        list(*this, 15, {90, 60, 65, 21}, Items(25), 3, 25),
        label(*this, 16, {175, 60, 40, 13}, "label") {
    AddControls({&label, &button, &edit, &box, &hiddenEdit, &list});
    AddSystemMenuItem(kItem, rtl::Utf8(u8"Сервер времени..."),
                      [this](ui::Component*) { ++itemChosen; });
    AddSystemMenuItem(kItem + 16, "Second", nullptr);
  }
  static constexpr int kItem = 0x0120;
  int itemChosen = 0;
  ~TestForm() override { Destroy(); }

  ui::Button button;
  ui::Edit edit;
  ui::CheckBox box;
  ui::Edit hiddenEdit;
  ui::ComboBox list;
  ui::Label label;
};

struct Box {
  HWND owner;
  std::string text;
  std::string caption;
  unsigned type;
  bool formEnabled;
};

class WindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Initialize();
    app.SetTitle("Zelvane");
    app.SetMessageBoxHook(
        [this](void* owner, const std::string& text, const std::string& caption, unsigned type) {
          boxes.push_back({H(owner), text, caption, type, IsWindowEnabled(H(form.Handle())) != 0});
          return ui::kIdOk;
        });
    app.CreateForm(form);
    ASSERT_TRUE(form.Created());
  }

  void Key(UINT vk) {
    PostMessageW(GetFocus(), WM_KEYDOWN, vk, 0);
    PostMessageW(GetFocus(), WM_KEYUP, vk, 0xC0000000);
    app.ProcessMessages();
  }

  ui::Application app{ui::Win32Windows()};
  TestForm form{app};
  std::vector<Box> boxes;
};

TEST_F(WindowLayer, TheSystemMenuEndsInTheFormsItemsAndKeepsTheSystemsOwn) {
  HWND hwnd = H(form.Handle());
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 4);
  EXPECT_NE(GetMenuState(menu, count - 3, MF_BYPOSITION) & MF_SEPARATOR, 0u);
  EXPECT_EQ(GetMenuItemID(menu, count - 2), static_cast<UINT>(TestForm::kItem));
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(TestForm::kItem + 16));
  wchar_t text[64] = {};
  GetMenuStringW(menu, TestForm::kItem, text, 64, MF_BYCOMMAND);
  EXPECT_STREQ(text, L"Сервер времени...");

  // Chosen, as the menu sends it (the low four bits are the system's).
  SendMessageW(hwnd, WM_SYSCOMMAND, TestForm::kItem | 0x2, 0);
  EXPECT_EQ(form.itemChosen, 1);
  // The system's own items still reach the system: Close asks the form.
  bool asked = false;
  form.OnClose = [&](ui::Component*, ui::CloseAction& action) {
    asked = true;
    action = ui::CloseAction::caNone;
  };
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowLayer, FormIsOwnedByTheApplicationWindowWhichCarriesTheTitle) {
  HWND hwnd = H(form.Handle());
  HWND owner = GetWindow(hwnd, GW_OWNER);
  ASSERT_EQ(owner, H(app.Handle()));
  wchar_t name[64] = {};
  GetClassNameW(owner, name, 64);
  EXPECT_STREQ(name, L"TApplication");
  EXPECT_EQ(WideText(owner), L"Zelvane");
  GetClassNameW(hwnd, name, 64);
  EXPECT_STREQ(name, L"TLayerTestForm");
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  // A new caption reaches the form, not the taskbar button.
  form.SetCaption(rtl::Utf8(u8"Готово!"));
  EXPECT_EQ(WideText(hwnd), L"Готово!");
  EXPECT_EQ(WideText(owner), L"Zelvane");
}

TEST_F(WindowLayer, TextsReachTheWindowsAsUtf16AndReadBackAsUtf8) {
  const std::string summer = rtl::Utf8(u8"Летнее время (+1 час)");
  form.box.SetText(summer);
  EXPECT_EQ(WideText(H(form.box.Handle())), L"Летнее время (+1 час)");
  EXPECT_EQ(form.box.Text(), summer);
  SetWindowTextW(H(form.edit.Handle()), L"Ёлка");
  EXPECT_EQ(form.edit.Text(), std::string(rtl::Utf8(u8"Ёлка")));
  // Beyond any single code page: Greek, Chinese, and a pair of surrogates.
  SetWindowTextW(H(form.edit.Handle()), L"\u03bc.\u03bc. \u4e0b\u5348 \U0001F600");
  EXPECT_EQ(form.edit.Text(), "\xCE\xBC.\xCE\xBC. \xE4\xB8\x8B\xE5\x8D\x88 \xF0\x9F\x98\x80");
  form.SetCaption("\xCE\xBC.\xCE\xBC. \xE4\xB8\x8B\xE5\x8D\x88");
  EXPECT_EQ(WideText(H(form.Handle())), L"\u03bc.\u03bc. \u4e0b\u5348");
}

TEST_F(WindowLayer, EditLimitBindsTypingButNotTheProgramsText) {
  HWND edit = H(form.edit.Handle());
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 5);
  for (wchar_t c : std::wstring(L"abcdefgh")) SendMessageW(edit, WM_CHAR, c, 1);
  EXPECT_EQ(form.edit.Text(), "abcde");
  // The limit counts characters, not the bytes of their UTF-8 form.
  SetWindowTextW(edit, L"");
  for (wchar_t c : std::wstring(L"\u03b1\u03b2\u03b3\u4e00\u4e8c\u4e09\u56db"))
    SendMessageW(edit, WM_CHAR, c, 1);
  EXPECT_EQ(form.edit.Text(), "\xCE\xB1\xCE\xB2\xCE\xB3\xE4\xB8\x80\xE4\xBA\x8C");
  form.edit.SetText("longer than five");
  EXPECT_EQ(form.edit.Text(), "longer than five");
  // No limit of its own: more than the edit's default of 32767.
  EXPECT_GT(SendMessageW(H(form.hiddenEdit.Handle()), EM_GETLIMITTEXT, 0, 0), 32767);
}

TEST_F(WindowLayer, CheckBoxChangeFiresOnClickOnceWhetherByCodeOrByUser) {
  int clicks = 0;
  form.box.OnClick = [&](ui::Component*) { ++clicks; };
  form.box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(SendMessageW(H(form.box.Handle()), BM_GETCHECK, 0, 0), BST_CHECKED);
  form.box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  SendMessageW(H(form.box.Handle()), BM_CLICK, 0, 0);  // the user unticks it
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(form.box.Checked());
  form.box.SetChecked(false);
  EXPECT_EQ(clicks, 2);
}

TEST_F(WindowLayer, ExceptionInAHandlerBecomesTheErrorDisplayAndFocusComesBack) {
  form.Show();
  HWND focusInHandler = nullptr;
  form.button.OnClick = [&](ui::Component*) {
    // The click focused the button; the handler moves the focus on.
    SetFocus(H(form.edit.Handle()));
    focusInHandler = GetFocus();
    throw rtl::EConvertError("'abc' is not a valid integer value");
  };
  SendMessageW(H(form.button.Handle()), BM_CLICK, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "'abc' is not a valid integer value.");
  EXPECT_EQ(boxes[0].caption, "Zelvane");
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(boxes[0].owner, H(app.Handle()));
  EXPECT_FALSE(boxes[0].formEnabled);
  EXPECT_TRUE(IsWindowEnabled(H(form.Handle())));
  EXPECT_EQ(focusInHandler, H(form.edit.Handle()));
  EXPECT_EQ(GetFocus(), H(form.edit.Handle()));
  EXPECT_FALSE(app.Terminated());
}

TEST_F(WindowLayer, FailedCloseKeepsTheWindowAndTheNextCloseEndsTheLoop) {
  int closes = 0;
  form.OnClose = [&](ui::Component*, ui::CloseAction&) {
    if (++closes == 1)
      throw rtl::ERegistryException("Failed to create key SOFTWARE\\Zelvane\\Options");
  };
  SendMessageW(H(form.Handle()), WM_CLOSE, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to create key SOFTWARE\\Zelvane\\Options.");
  EXPECT_TRUE(IsWindow(H(form.Handle())));
  EXPECT_FALSE(app.Terminated());
  // Close on the taskbar button's menu reaches the application window.
  SendMessageW(H(app.Handle()), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(app.Terminated());
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(WindowLayer, ShowFocusesTheFirstTabStopAndTabSkipsHiddenControls) {
  form.hiddenEdit.SetVisible(false);
  EXPECT_FALSE(form.hiddenEdit.Visible());
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(GetFocus(), H(form.button.Handle()));
  std::vector<HWND> order;
  for (int i = 0; i < 4; ++i) {
    Key(VK_TAB);
    order.push_back(GetFocus());
  }
  EXPECT_EQ(order, (std::vector<HWND>{H(form.edit.Handle()), H(form.box.Handle()),
                                      H(form.list.Handle()), H(form.button.Handle())}));
}

TEST_F(WindowLayer, EnterOnTheFocusedButtonClicksIt) {
  int clicks = 0;
  form.button.OnClick = [&](ui::Component*) { ++clicks; };
  form.Show();
  ASSERT_EQ(GetFocus(), H(form.button.Handle()));
  Key(VK_RETURN);
  EXPECT_EQ(clicks, 1);
}

TEST_F(WindowLayer, DropListShowsEveryItemAndAnIndexOutsideChoosesNone) {
  HWND list = H(form.list.Handle());
  EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 25);
  EXPECT_EQ(form.list.ItemIndex(), 3);
  RECT closed{};
  GetWindowRect(list, &closed);
  EXPECT_EQ(closed.bottom - closed.top, 21);
  // Open the list: its client area holds all 25 rows and it has no scroll bar.
  form.Show();
  SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(list, &info));
  RECT client{};
  GetClientRect(info.hwndList, &client);
  const LRESULT row = SendMessageW(list, CB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(row, 0);
  EXPECT_GE(client.bottom, 25 * row);
  EXPECT_EQ(GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_EQ(SendMessageW(info.hwndList, LB_GETTOPINDEX, 0, 0), 0);
  SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
  form.list.SetItemIndex(25);
  EXPECT_EQ(form.list.ItemIndex(), -1);
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(WideText(list), L"");
}

TEST_F(WindowLayer, LocaleChangeBroadcastReloadsTheFormatSettings) {
  rtl::FormatSettings odd;
  odd.decimalSeparator = "#";
  odd.shortDateFormat = "yy#m#d";
  rtl::SetCurrentFormatSettings(odd);
  // Broadcasts reach unowned top-level windows: the application window.
  SendMessageW(H(app.Handle()), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  EXPECT_NE(rtl::CurrentFormatSettings().decimalSeparator, "#");
  EXPECT_NE(rtl::CurrentFormatSettings().shortDateFormat, "yy#m#d");

  // So does Explorer's "TaskbarCreated" when it comes back.
  rtl::SetCurrentFormatSettings(odd);
  SendMessageW(H(app.Handle()), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_NE(rtl::CurrentFormatSettings().decimalSeparator, "#");
}

TEST_F(WindowLayer, FormatSettingsAreReadFromTheLocaleAtStart) {
  rtl::FormatSettings odd;
  odd.decimalSeparator = "#";
  rtl::SetCurrentFormatSettings(odd);
  ui::Application fresh(ui::Win32Windows());
  fresh.Initialize("TZelvaneFreshApplication");
  EXPECT_NE(rtl::CurrentFormatSettings().decimalSeparator, "#");
}

TEST_F(WindowLayer, DestroyRunsTheHandlerWhileTheControlsStillExist) {
  bool controlsAlive = false;
  form.OnDestroy = [&](ui::Component*) { controlsAlive = IsWindow(H(form.edit.Handle())) != 0; };
  HWND hwnd = H(form.Handle());
  form.Destroy();
  EXPECT_TRUE(controlsAlive);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(form.Created());
  EXPECT_EQ(form.edit.Handle(), nullptr);
}

}  // namespace
