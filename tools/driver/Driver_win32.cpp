// zelvane-driver: drives the windows of another process through window
// messages, for the end-to-end tests and scripts/run.sh.
//
//   zelvane-driver [--timeout MS] [--pid PID] COMMAND [ARGS...] [COMMAND ...]
//
// TARGET is "form", "app" (the hidden application window) or a control name
// (Button2, Edit1, CheckBox1, ...) or id. Commands:
//   find                  wait for the visible form (of PID when given)
//   get TARGET            print its text
//   expect TARGET TEXT    fail unless its text is TEXT
//   wait TARGET TEXT      wait until its text is TEXT
//   wait-change TARGET    wait until its text differs from the present one
//   visible|enabled|checked|index|limit|style|rect TARGET   print that property
//   wait-enabled TARGET   wait until it is enabled
//   click TARGET          post BM_CLICK
//   tick TARGET 0|1       click the box if needed until it shows that state
//   settext TARGET TEXT   WM_SETTEXT
//   select TARGET N       choose item N of a combo box
//   focus, screen         print the focused control, the screen size
//   screen-dpi            print the screen's pixels per inch
//   fit                   fail unless every visible control's text fits it and
//                         its font has a glyph for every character
//   msgbox                wait for the program's message box, print it, press OK
//   lone-msgbox           the same for a message box shown without the form
//                         (zelvane.exe /?), of the process given by --pid or any
//   no-msgbox             fail when the program shows a message box
//   time-server-item      choose "Сервер времени..." of the form's system menu
//   query                 wait for the program's text query, print it
//   query-settext TEXT    WM_SETTEXT to its edit
//   query-press ok|cancel press the button, wait for the dialog to go
//   cred-dialog           wait for the Windows credential dialog, print its
//                         caption and every control (id class style text)
//   cred-fill USER PASSWORD  type them into its fields
//   cred-remember 0|1     tick or clear its "remember" box
//   cred-press ok|cancel  press the button, wait for the dialog to go
//   no-cred-dialog        fail when the credential dialog shows
//   close                 WM_CLOSE to the form, wait for the process to end
//   post-close            WM_CLOSE to the form, without waiting
//   deny-write KEY        leave HKCU\KEY read rights only
//   sleep MS
//
// Commands run in order; the first failure ends the run. Texts printed are
// UTF-8, one "key=value" line each, with "\\", "\r", "\n", "\t" and other
// control characters escaped (\xHH). A TEXT argument is ASCII, or "hex:"
// followed by the hex digits of its UTF-8 bytes: Wine hands a console
// program its command line cut to 7 bits, so non-ASCII text can't pass as is.
//
// Exit codes: 0 done, 1 an expectation failed, 2 a wait timed out,
// 3 bad command line, 4 the window went away or was never found.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FitProbe.h"
#include "ReadOnlyKey_win32.h"
#include "app/ControlIds.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMismatch = 1;
constexpr int kExitTimeout = 2;
constexpr int kExitUsage = 3;
constexpr int kExitNoWindow = 4;

constexpr DWORD kPollMs = 50;
// How long one message may wait for the other process's GUI thread; it may be
// blocked in a network call, so a read never hangs the driver.
constexpr UINT kSendTimeoutMs = 1000;
// A top-level window's text is kept by the system as well, so it is asked for
// only briefly before that copy is read.
constexpr UINT kTopLevelSendTimeoutMs = 200;
constexpr char kMessageBoxClass[] = "#32770";
// Message boxes carry their text in a Static with this id.
constexpr int kMessageBoxTextId = 0xFFFF;

struct Failure {
  int code;
  std::string message;
};

struct Control {
  const char* name;
  int id;
};

constexpr Control kControls[] = {
    {"Label1", app::kLabel1},       {"Button2", app::kButton2},     {"Edit1", app::kEdit1},
    {"CheckBox1", app::kCheckBox1}, {"Edit2", app::kEdit2},         {"Edit3", app::kEdit3},
    {"CheckBox2", app::kCheckBox2}, {"ComboBox1", app::kComboBox1},
};

// A control's name, or its id as a number when it has none.
std::string ControlName(int id) {
  for (const Control& control : kControls) {
    if (control.id == id) return control.name;
  }
  return std::to_string(id);
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) throw Failure{kExitUsage, "text is not valid UTF-8"};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// One "key=value" line, the value escaped, written as bytes: the console's
// code page must not touch the UTF-8.
void Print(const std::string& key, const std::string& value) {
  std::string line = key + "=" + Escape(value) + "\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::wstring DecodeText(const std::string& arg) {
  if (arg.rfind("hex:", 0) != 0) return FromUtf8(arg);
  std::string bytes;
  const std::string hex = arg.substr(4);
  if (hex.size() % 2 != 0) throw Failure{kExitUsage, "odd number of hex digits: " + arg};
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw Failure{kExitUsage, "bad hex digit in " + arg};
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return FromUtf8(bytes);
}

long ParseNumber(const std::string& arg) {
  char* end = nullptr;
  long value = std::strtol(arg.c_str(), &end, 0);
  if (arg.empty() || *end != '\0') throw Failure{kExitUsage, "not a number: " + arg};
  return value;
}

// Window class names are ASCII.
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, 64);
  return name;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct TopLevelQuery {
  const char* className;
  DWORD pid;  // 0: any process
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
  auto* query = reinterpret_cast<TopLevelQuery*>(param);
  if (ClassOf(window) != query->className) return TRUE;
  if (query->pid != 0 && ProcessOf(window) != query->pid) return TRUE;
  if (query->visibleOnly && !IsWindowVisible(window)) return TRUE;
  query->found = window;
  return FALSE;
}

HWND FindTopLevel(const char* className, DWORD pid, bool visibleOnly) {
  TopLevelQuery query{className, pid, visibleOnly, nullptr};
  EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// Polls until done() holds or the time-out passes.
template <typename Done>
bool WaitFor(DWORD timeoutMs, Done done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           UINT timeoutMs = kSendTimeoutMs) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

class Driver {
 public:
  Driver(DWORD timeoutMs, DWORD pid) : timeoutMs_(timeoutMs), pid_(pid) {}

  using Args = std::vector<std::string>;

  // Runs the commands in args[first..]; throws Failure on the first that fails.
  void Run(const Args& args, size_t first);

 private:
  // A command: its name, what its operands are (for "missing ..."), and what
  // it does with them.
  struct Command {
    const char* name;
    const char* operands[2];
    void (*run)(Driver& driver, const Args& a);
  };
  static const Command kCommands[];

  void PrintFlag(const std::string& target, const char* property, bool value) {
    Print(target + "." + property, value ? "1" : "0");
  }

  void PrintNumber(const std::string& target, const char* property, long long value) {
    Print(target + "." + property, std::to_string(value));
  }

  void WaitEnabled(const std::string& target) {
    HWND window = Target(target);
    if (!WaitFor(timeoutMs_, [&] { return IsWindowEnabled(window) != FALSE; })) {
      throw Failure{kExitTimeout, target + " stays disabled"};
    }
  }

  void PrintStyle(const std::string& target) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lX",
                  static_cast<unsigned long>(GetWindowLongW(Target(target), GWL_STYLE)));
    Print(target + ".style", hex);
  }

  void NoMessageBox() {
    if (HWND box = FindTopLevel(kMessageBoxClass, FormProcess(), true)) {
      throw Failure{kExitMismatch, "a message box is showing: " + ToUtf8(TextOf(box))};
    }
  }

  // The program's text query: a dialog (#32770) of the form's process with
  // an edit in it.
  HWND Query() {
    HWND dialog = nullptr;
    if (!WaitFor(timeoutMs_, [&] {
          dialog = FindTopLevel(kMessageBoxClass, FormProcess(), true);
          return dialog != nullptr && FindWindowExW(dialog, nullptr, L"Edit", nullptr) != nullptr;
        })) {
      throw Failure{kExitTimeout, "no text query"};
    }
    return dialog;
  }

  void PrintQuery() {
    HWND dialog = Query();
    HWND edit = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    Print("query.caption", ToUtf8(TextOf(dialog)));
    Print("query.prompt", ToUtf8(TextOf(FindWindowExW(dialog, nullptr, L"Static", nullptr))));
    Print("query.text", ToUtf8(TextOf(edit)));
    PrintFlag("query", "readonly", (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0);
    Print("query.cancel", ToUtf8(TextOf(GetDlgItem(dialog, IDCANCEL))));
  }

  // Presses OK or Cancel, and waits for the dialog to go.
  void PressQuery(const std::string& button) {
    HWND dialog = Query();
    if (button != "ok" && button != "cancel") throw Failure{kExitUsage, "ok or cancel: " + button};
    const int id = button == "ok" ? IDOK : IDCANCEL;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    if (!WaitFor(timeoutMs_, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
      throw Failure{kExitTimeout, "the text query stays after " + button};
    }
  }

  // The Windows credential dialog (CredUIPromptForCredentialsW): a dialog
  // of the form's process with a password edit among its controls (they may
  // sit inside a control of their own, so every descendant is searched).
  static std::vector<HWND> Descendants(HWND dialog) {
    std::vector<HWND> found;
    EnumChildWindows(dialog, CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  static bool IsPasswordEdit(HWND window) {
    return ClassOf(window) == "Edit" && (GetWindowLongW(window, GWL_STYLE) & ES_PASSWORD) != 0;
  }

  HWND CredentialDialog() {
    HWND dialog = nullptr;
    if (!WaitFor(timeoutMs_, [&] {
          dialog = FindTopLevel(kMessageBoxClass, FormProcess(), true);
          if (dialog == nullptr) return false;
          for (HWND child : Descendants(dialog)) {
            if (IsPasswordEdit(child)) return true;
          }
          return false;
        })) {
      throw Failure{kExitTimeout, "no credential dialog"};
    }
    return dialog;
  }

  // Prints the dialog's caption and each control: id, class, style, text.
  void PrintCredentialDialog() {
    HWND dialog = CredentialDialog();
    Print("cred.caption", ToUtf8(TextOf(dialog)));
    int n = 0;
    for (HWND child : Descendants(dialog)) {
      char style[16];
      std::snprintf(style, sizeof style, "%08lX",
                    static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)));
      Print("cred.control" + std::to_string(n++),
            std::to_string(GetDlgCtrlID(child)) + " " + ClassOf(child) + " " + style + " " +
                (IsWindowVisible(child) ? "visible " : "hidden ") + ToUtf8(TextOf(child)));
    }
  }

  // The dialog's control that matches, or a failure naming what is missing.
  template <typename Match>
  static HWND CredentialControl(HWND dialog, const char* what, Match match) {
    for (HWND child : Descendants(dialog)) {
      if (match(child)) return child;
    }
    throw Failure{kExitNoWindow, std::string("the credential dialog has no ") + what};
  }

  // Types the user name (into the edit of its combo box) and the password.
  void FillCredentialDialog(const std::wstring& user, const std::wstring& password) {
    HWND dialog = CredentialDialog();
    HWND userEdit = CredentialControl(dialog, "user name edit", [](HWND w) {
      return ClassOf(w) == "Edit" && !IsPasswordEdit(w);
    });
    HWND passwordEdit = CredentialControl(dialog, "password edit", IsPasswordEdit);
    Reply(userEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(user.c_str()));
    Reply(passwordEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.c_str()));
  }

  // Clicks the dialog's check box ("remember") until it shows the state.
  void TickCredentialDialog(bool state) {
    HWND box = CredentialControl(CredentialDialog(), "check box", [](HWND w) {
      const LONG type = GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK;
      return ClassOf(w) == "Button" && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
    });
    const LRESULT wanted = state ? BST_CHECKED : BST_UNCHECKED;
    if (Reply(box, BM_GETCHECK, 0, 0) != wanted) PostMessageW(box, BM_CLICK, 0, 0);
    if (!WaitFor(timeoutMs_, [&] { return Ask(box, BM_GETCHECK, 0, 0) == wanted; })) {
      throw Failure{kExitTimeout, "the credential dialog's box does not take the state"};
    }
  }

  // Presses OK or Cancel, and waits for the dialog to go.
  void PressCredentialDialog(const std::string& button) {
    if (button != "ok" && button != "cancel") throw Failure{kExitUsage, "ok or cancel: " + button};
    HWND dialog = CredentialDialog();
    const int id = button == "ok" ? IDOK : IDCANCEL;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    if (!WaitFor(timeoutMs_, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
      throw Failure{kExitTimeout, "the credential dialog stays after " + button};
    }
  }

  // Fails when the credential dialog shows.
  void NoCredentialDialog() {
    HWND dialog = FindTopLevel(kMessageBoxClass, FormProcess(), true);
    if (dialog == nullptr) return;
    for (HWND child : Descendants(dialog)) {
      if (IsPasswordEdit(child)) throw Failure{kExitMismatch, "the credential dialog is showing"};
    }
  }

  void PostClose() {
    if (!PostMessageW(Form(), WM_CLOSE, 0, 0)) throw Failure{kExitNoWindow, "can't post WM_CLOSE"};
  }

  // Waits for the visible form: it becomes visible once its create event,
  // with the settings load, has run.
  void FindForm() {
    bool found = WaitFor(timeoutMs_, [&] {
      form_ = FindTopLevel(app::kFormClass, pid_, true);
      return form_ != nullptr;
    });
    if (!found) throw Failure{kExitTimeout, "no visible TForm1 window"};
    formPid_ = ProcessOf(form_);
    Print("form.pid", std::to_string(formPid_));
  }

  HWND Form() {
    if (form_ == nullptr) FindForm();
    if (!IsWindow(form_)) throw Failure{kExitNoWindow, "the form is gone"};
    return form_;
  }

  DWORD FormProcess() {
    Form();
    return formPid_;
  }

  // "form": the main window; "app": the application's hidden window that owns
  // the taskbar button; a control name or a number: a child of the form.
  HWND Target(const std::string& name) {
    HWND form = Form();
    if (name == "form") return form;
    if (name == "app") {
      HWND window = FindTopLevel(app::kApplicationClass, formPid_, false);
      if (window == nullptr) throw Failure{kExitNoWindow, "no TApplication window"};
      return window;
    }
    int id = -1;
    for (const Control& control : kControls) {
      if (name == control.name) id = control.id;
    }
    if (id < 0) id = static_cast<int>(ParseNumber(name));
    HWND child = GetDlgItem(form, id);
    if (child == nullptr) throw Failure{kExitNoWindow, "no control " + name};
    return child;
  }

  // Under Wine without a window manager a thread that hides a window (a
  // message box closing, say) waits up to two seconds for the window state to
  // settle and answers nothing meanwhile; so a message is tried again until the
  // time-out.
  LRESULT Reply(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::optional<LRESULT> result;
    WaitFor(timeoutMs_,
            [&] { return (result = Ask(window, message, wParam, lParam)).has_value(); });
    if (!result) throw Failure{kExitTimeout, "the window does not answer"};
    return *result;
  }

  // The text through WM_GETTEXT. A top-level window's text is also kept by the
  // system, so while its thread is blocked (in a network call, say) the
  // caption is still read; a child's text needs the thread to answer.
  std::optional<std::wstring> TryTextOf(HWND window) {
    const bool topLevel = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0;
    const UINT timeout = topLevel ? kTopLevelSendTimeoutMs : kSendTimeoutMs;
    std::optional<LRESULT> length = Ask(window, WM_GETTEXTLENGTH, 0, 0, timeout);
    if (length) {
      std::wstring text(static_cast<size_t>(*length) + 1, L'\0');
      std::optional<LRESULT> copied =
          Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), timeout);
      if (copied) {
        text.resize(static_cast<size_t>(*copied));
        return text;
      }
    }
    if (topLevel) {
      wchar_t buffer[1024] = {};
      int n = InternalGetWindowText(window, buffer, 1024);
      return std::wstring(buffer, static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  std::wstring TextOf(HWND window) {
    std::optional<std::wstring> text;
    WaitFor(timeoutMs_, [&] { return (text = TryTextOf(window)).has_value(); });
    if (!text) throw Failure{kExitTimeout, "the window does not answer WM_GETTEXT"};
    return *text;
  }

  void Expect(const std::string& target, const std::wstring& want) {
    std::wstring have = TextOf(Target(target));
    Print(target, ToUtf8(have));
    if (have != want) {
      throw Failure{kExitMismatch, target + " reads \"" + Escape(ToUtf8(have)) + "\", not \"" +
                                       Escape(ToUtf8(want)) + "\""};
    }
  }

  void WaitText(const std::string& target, const std::wstring& want) {
    std::wstring last;
    bool done = WaitFor(timeoutMs_, [&] {
      std::optional<std::wstring> have = TryTextOf(Target(target));
      if (have) last = *have;
      return have && *have == want;
    });
    Print(target, ToUtf8(last));
    if (!done) {
      throw Failure{kExitTimeout, target + " still reads \"" + Escape(ToUtf8(last)) + "\", not \"" +
                                      Escape(ToUtf8(want)) + "\""};
    }
  }

  void WaitChange(const std::string& target) {
    const std::wstring before = TextOf(Target(target));
    std::wstring last = before;
    bool done = WaitFor(timeoutMs_, [&] {
      std::optional<std::wstring> have = TryTextOf(Target(target));
      if (have) last = *have;
      return last != before;
    });
    Print(target, ToUtf8(last));
    if (!done) throw Failure{kExitTimeout, target + " kept \"" + Escape(ToUtf8(before)) + "\""};
  }

  void PrintRect(const std::string& target) {
    HWND window = Target(target);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    Print(target + ".rect", std::to_string(outer.left) + " " + std::to_string(outer.top) + " " +
                                std::to_string(outer.right) + " " + std::to_string(outer.bottom));
    Print(target + ".client", std::to_string(client.right - client.left) + " " +
                                  std::to_string(client.bottom - client.top));
  }

  int CheckState(HWND box) { return static_cast<int>(Reply(box, BM_GETCHECK, 0, 0)); }

  // Posted: a sent click would block until the click handler has returned,
  // and that handler may run a whole exchange or show a message box.
  void Click(const std::string& target) {
    if (!PostMessageW(Target(target), BM_CLICK, 0, 0)) {
      throw Failure{kExitNoWindow, "can't post BM_CLICK to " + target};
    }
    clickedAt_ = GetTickCount();
  }

  // Clicks the box, as a user would, when its state differs, so that its click
  // handler runs; then waits until it shows the state.
  void Tick(const std::string& target, bool ticked) {
    const int want = ticked ? BST_CHECKED : BST_UNCHECKED;
    HWND box = Target(target);
    if (CheckState(box) != want) Click(target);
    if (!WaitFor(timeoutMs_, [&] {
          std::optional<LRESULT> state = Ask(box, BM_GETCHECK, 0, 0);
          return state && *state == want;
        })) {
      throw Failure{kExitTimeout, target + " does not take the state " + std::to_string(want)};
    }
  }

  void SetText(const std::string& target, const std::wstring& text) {
    Reply(Target(target), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }

  void Select(const std::string& target, long index) {
    HWND box = Target(target);
    Reply(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (Reply(box, CB_GETCURSEL, 0, 0) != index) {
      throw Failure{kExitMismatch, target + " does not take the index " + std::to_string(index)};
    }
  }

  void PrintFocus() {
    HWND form = Form();
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info)) {
      throw Failure{kExitNoWindow, "no thread information for the form"};
    }
    std::string name = "none";
    if (info.hwndFocus == form) {
      name = "form";
    } else if (info.hwndFocus != nullptr) {
      name = ControlName(GetDlgCtrlID(info.hwndFocus));
    }
    Print("focus", name);
  }

  // The room a control of this kind leaves for its text, from its client
  // width: a push button draws inside its 3-D edge, a check box beside its
  // box, an edit within its margins, a drop-down list left of its button.
  int TextRoom(HWND window, int clientWidth) {
    const std::string cls = ClassOf(window);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (cls == "Button") {
      const LONG type = style & BS_TYPEMASK;
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
          type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        return clientWidth - GetSystemMetrics(SM_CXMENUCHECK) - GetSystemMetrics(SM_CXEDGE);
      }
      return clientWidth - 2 * GetSystemMetrics(SM_CXEDGE);
    }
    if (cls == "Edit") {
      const LRESULT margins = Reply(window, EM_GETMARGINS, 0, 0);
      return clientWidth - LOWORD(margins) - HIWORD(margins);
    }
    if (cls == "ComboBox") {
      return clientWidth - GetSystemMetrics(SM_CXVSCROLL) - 2 * GetSystemMetrics(SM_CXEDGE);
    }
    return clientWidth;
  }

  // Every visible control's text extent, measured in the form's own process
  // with the control's own font: zelvane-fitprobe.dll (beside this program)
  // hooks the form's thread and answers a probe message there.
  fitprobe::Report Probe(HWND form) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dllPath(path, n);
    dllPath = dllPath.substr(0, dllPath.find_last_of(L"\\/") + 1) + L"zelvane-fitprobe.dll";
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (dll == nullptr) throw Failure{kExitUsage, "can't load " + ToUtf8(dllPath)};
    auto hook = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(GetProcAddress(dll, fitprobe::kHookName)));
    const std::wstring name = fitprobe::kMappingPrefix + std::to_wstring(GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(fitprobe::Report), name.c_str());
    auto* view = mapping ? static_cast<fitprobe::Report*>(MapViewOfFile(
                               mapping, FILE_MAP_WRITE, 0, 0, sizeof(fitprobe::Report)))
                         : nullptr;
    HHOOK hooked = hook && view ? SetWindowsHookExW(WH_CALLWNDPROC, hook, dll,
                                                    GetWindowThreadProcessId(form, nullptr))
                                : nullptr;
    fitprobe::Report report{};
    report.count = -1;
    if (hooked) {
      view->count = -1;
      Reply(form, RegisterWindowMessageW(fitprobe::kMessageName), GetCurrentProcessId(), 0);
      report = *view;
      UnhookWindowsHookEx(hooked);
    }
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    FreeLibrary(dll);
    if (report.count < 0)
      throw Failure{kExitNoWindow, "the probe did not run in the form's process"};
    return report;
  }

  // Fails unless every visible control's text fits the room the control has
  // for it, its font has a glyph for each of its characters, and the control
  // lies within the form; prints "NAME.fit=WIDTHxHEIGHT in ROOMxCLIENT_HEIGHT"
  // and "NAME.missing=COUNT" (characters without a glyph) for each.
  void CheckFit() {
    CheckFit(Form(), [](HWND, int id) { return ControlName(id); });
  }

  // The same for the text query's dialog, its controls named query.prompt,
  // query.edit, query.ok and query.cancel.
  void CheckQueryFit() {
    CheckFit(Query(), [](HWND dialog, int id) {
      if (id == IDOK) return std::string("query.ok");
      if (id == IDCANCEL) return std::string("query.cancel");
      const std::string cls = ClassOf(GetDlgItem(dialog, id));
      if (cls == "Static") return std::string("query.prompt");
      if (cls == "Edit") return std::string("query.edit");
      return "query." + std::to_string(id);
    });
  }

  void CheckFit(HWND form, std::string (*nameOf)(HWND, int)) {
    const fitprobe::Report report = Probe(form);
    RECT formClient{};
    GetClientRect(form, &formClient);
    std::string cut;
    for (int i = 0; i < report.count; ++i) {
      const fitprobe::Entry& entry = report.entries[i];
      const std::string name = nameOf(form, entry.id);
      if (!entry.hasFont) cut += " " + name + "(no font of its own)";
      HWND window = GetDlgItem(form, entry.id);
      if (window == nullptr) throw Failure{kExitNoWindow, "no control " + name};
      RECT client{};
      GetClientRect(window, &client);
      const int room = TextRoom(window, client.right);
      Print(name + ".fit", std::to_string(entry.width) + "x" + std::to_string(entry.height) +
                               " in " + std::to_string(room) + "x" + std::to_string(client.bottom));
      Print(name + ".missing", std::to_string(entry.missing));
      if (entry.width > room || entry.height > client.bottom) cut += " " + name;
      if (entry.missing != 0) cut += " " + name + "(missing glyphs)";
      RECT outer{};
      GetWindowRect(window, &outer);
      MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&outer), 2);
      if (outer.left < 0 || outer.top < 0 || outer.right > formClient.right ||
          outer.bottom > formClient.bottom) {
        cut += " " + name + "(outside the form)";
      }
    }
    if (!cut.empty()) throw Failure{kExitMismatch, "texts cut:" + cut};
  }

  // Waits for a message box of the process (0: any), prints its caption,
  // text and whether it shows an icon, and presses OK.
  void AnswerMessageBox(DWORD pid, bool withForm) {
    HWND box = nullptr;
    if (!WaitFor(timeoutMs_,
                 [&] { return (box = FindTopLevel(kMessageBoxClass, pid, true)) != nullptr; })) {
      throw Failure{kExitTimeout, "no message box"};
    }
    // How long the box took to come, seen from the user's side.
    if (clickedAt_) Print("msgbox.after_click_ms", std::to_string(GetTickCount() - *clickedAt_));
    Print("msgbox.caption", ToUtf8(TextOf(box)));
    HWND text = GetDlgItem(box, kMessageBoxTextId);
    Print("msgbox.text", text ? ToUtf8(TextOf(text)) : std::string());
    Print("msgbox.icon", std::to_string(CountIcons(box)));
    if (withForm) Print("form.enabled", IsWindowEnabled(form_) ? "1" : "0");
    HWND ok = GetDlgItem(box, IDOK);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    if (!WaitFor(timeoutMs_, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
      throw Failure{kExitTimeout, "the message box stays after OK"};
    }
  }

  // Visible Static children drawn as icons.
  static int CountIcons(HWND box) {
    int count = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (ClassOf(child) == "Static" && IsWindowVisible(child) &&
          (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        ++count;
      }
    }
    return count;
  }

  // Leaves the key read rights only (and the right to give the others
  // back): an account that may not write its own settings.
  static void DenyWrite(const std::string& path) {
    const tools::ReadOnlyResult result = tools::MakeKeyReadOnly(path.c_str());
    if (result.opened != ERROR_SUCCESS) throw Failure{kExitMismatch, "can't open " + path};
    if (!result.Took()) throw Failure{kExitMismatch, "the read-only DACL did not take on " + path};
  }

  // Asks the form to close and waits until its process has ended.
  void Close() {
    HWND form = Form();
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, formPid_);
    if (!PostMessageW(form, WM_CLOSE, 0, 0)) {
      if (process) CloseHandle(process);
      throw Failure{kExitNoWindow, "can't post WM_CLOSE"};
    }
    if (process == nullptr) {
      if (!WaitFor(timeoutMs_, [&] { return !IsWindow(form); })) {
        throw Failure{kExitTimeout, "the form stays open"};
      }
      return;
    }
    DWORD waited = WaitForSingleObject(process, timeoutMs_);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) throw Failure{kExitTimeout, "the program does not end"};
    Print("exit", std::to_string(code));
  }

  DWORD timeoutMs_;
  DWORD pid_;
  std::optional<DWORD> clickedAt_;  // the tick of this run's latest click
  HWND form_ = nullptr;
  DWORD formPid_ = 0;
};

const Driver::Command Driver::kCommands[] = {
    {"find", {}, [](Driver& d, const Args&) { d.FindForm(); }},
    {"get",
     {"target"},
     [](Driver& d, const Args& a) { Print(a[0], ToUtf8(d.TextOf(d.Target(a[0])))); }},
    {"expect",
     {"target", "text"},
     [](Driver& d, const Args& a) { d.Expect(a[0], DecodeText(a[1])); }},
    {"wait",
     {"target", "text"},
     [](Driver& d, const Args& a) { d.WaitText(a[0], DecodeText(a[1])); }},
    {"wait-change", {"target"}, [](Driver& d, const Args& a) { d.WaitChange(a[0]); }},
    {"visible",
     {"target"},
     [](Driver& d, const Args& a) {
       d.PrintFlag(a[0], "visible", IsWindowVisible(d.Target(a[0])) != FALSE);
     }},
    {"enabled",
     {"target"},
     [](Driver& d, const Args& a) {
       d.PrintFlag(a[0], "enabled", IsWindowEnabled(d.Target(a[0])) != FALSE);
     }},
    {"wait-enabled", {"target"}, [](Driver& d, const Args& a) { d.WaitEnabled(a[0]); }},
    {"rect", {"target"}, [](Driver& d, const Args& a) { d.PrintRect(a[0]); }},
    {"style", {"target"}, [](Driver& d, const Args& a) { d.PrintStyle(a[0]); }},
    {"checked",
     {"target"},
     [](Driver& d, const Args& a) {
       d.PrintNumber(a[0], "checked", d.CheckState(d.Target(a[0])));
     }},
    {"click", {"target"}, [](Driver& d, const Args& a) { d.Click(a[0]); }},
    {"tick",
     {"target", "state"},
     [](Driver& d, const Args& a) { d.Tick(a[0], ParseNumber(a[1]) != 0); }},
    {"settext",
     {"target", "text"},
     [](Driver& d, const Args& a) { d.SetText(a[0], DecodeText(a[1])); }},
    {"select",
     {"target", "index"},
     [](Driver& d, const Args& a) { d.Select(a[0], ParseNumber(a[1])); }},
    {"index",
     {"target"},
     [](Driver& d, const Args& a) {
       d.PrintNumber(a[0], "index", d.Reply(d.Target(a[0]), CB_GETCURSEL, 0, 0));
     }},
    {"limit",
     {"target"},
     [](Driver& d, const Args& a) {
       d.PrintNumber(a[0], "limit", d.Reply(d.Target(a[0]), EM_GETLIMITTEXT, 0, 0));
     }},
    {"focus", {}, [](Driver& d, const Args&) { d.PrintFocus(); }},
    {"fit", {}, [](Driver& d, const Args&) { d.CheckFit(); }},
    {"screen",
     {},
     [](Driver&, const Args&) {
       Print("screen", std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " +
                           std::to_string(GetSystemMetrics(SM_CYSCREEN)));
     }},
    {"screen-dpi",
     {},
     [](Driver&, const Args&) {
       HDC screen = GetDC(nullptr);
       Print("screen.dpi", std::to_string(GetDeviceCaps(screen, LOGPIXELSY)));
       ReleaseDC(nullptr, screen);
     }},
    {"msgbox", {}, [](Driver& d, const Args&) { d.AnswerMessageBox(d.FormProcess(), true); }},
    {"time-server-item",
     {},
     [](Driver& d, const Args&) {
       // Posted: the item's handler runs its dialog's loop.
       PostMessageW(d.Form(), WM_SYSCOMMAND, app::kTimeServerItem, 0);
     }},
    {"query", {}, [](Driver& d, const Args&) { d.PrintQuery(); }},
    {"query-settext",
     {"text"},
     [](Driver& d, const Args& a) {
       HWND edit = FindWindowExW(d.Query(), nullptr, L"Edit", nullptr);
       d.Reply(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(DecodeText(a[0]).c_str()));
     }},
    {"cred-dialog", {}, [](Driver& d, const Args&) { d.PrintCredentialDialog(); }},
    {"cred-fill",
     {"user", "password"},
     [](Driver& d, const Args& a) { d.FillCredentialDialog(DecodeText(a[0]), DecodeText(a[1])); }},
    {"cred-remember",
     {"state"},
     [](Driver& d, const Args& a) { d.TickCredentialDialog(ParseNumber(a[0]) != 0); }},
    {"cred-press", {"ok|cancel"}, [](Driver& d, const Args& a) { d.PressCredentialDialog(a[0]); }},
    {"no-cred-dialog", {}, [](Driver& d, const Args&) { d.NoCredentialDialog(); }},
    {"query-press", {"ok|cancel"}, [](Driver& d, const Args& a) { d.PressQuery(a[0]); }},
    {"query-fit", {}, [](Driver& d, const Args&) { d.CheckQueryFit(); }},
    {"lone-msgbox", {}, [](Driver& d, const Args&) { d.AnswerMessageBox(d.pid_, false); }},
    {"no-msgbox", {}, [](Driver& d, const Args&) { d.NoMessageBox(); }},
    {"close", {}, [](Driver& d, const Args&) { d.Close(); }},
    {"post-close", {}, [](Driver& d, const Args&) { d.PostClose(); }},
    {"deny-write", {"key under HKCU"}, [](Driver&, const Args& a) { DenyWrite(a[0]); }},
    {"sleep",
     {"milliseconds"},
     [](Driver&, const Args& a) { Sleep(static_cast<DWORD>(ParseNumber(a[0]))); }},
};

void Driver::Run(const Args& args, size_t first) {
  size_t i = first;
  while (i < args.size()) {
    const std::string& name = args[i++];
    const Command* command = nullptr;
    for (const Command& known : kCommands) {
      if (name == known.name) command = &known;
    }
    if (command == nullptr) throw Failure{kExitUsage, "unknown command: " + name};
    Args operands;
    for (const char* what : command->operands) {
      if (what == nullptr) break;
      if (i >= args.size()) throw Failure{kExitUsage, std::string("missing ") + what};
      operands.push_back(args[i++]);
    }
    command->run(*this, operands);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  DWORD timeoutMs = 10000;
  DWORD pid = 0;
  size_t i = 1;
  try {
    while (i + 1 < args.size() && args[i].rfind("--", 0) == 0) {
      if (args[i] == "--timeout") {
        timeoutMs = static_cast<DWORD>(ParseNumber(args[i + 1]));
      } else if (args[i] == "--pid") {
        pid = static_cast<DWORD>(ParseNumber(args[i + 1]));
      } else {
        throw Failure{kExitUsage, "unknown option " + args[i]};
      }
      i += 2;
    }
    if (i >= args.size()) throw Failure{kExitUsage, "no command"};
    Driver(timeoutMs, pid).Run(args, i);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "zelvane-driver: %s\n", failure.message.c_str());
    return failure.code;
  }
  return kExitOk;
}
