// The text query over Win32: a modal dialog made from a template in memory
// (a prompt, an edit, OK and Cancel), drawn in its owner form's font, so
// that its Russian texts read right wherever the form's do.

#include <string>
#include <vector>

#include "ui/Win32Backend.h"

namespace ui {

using win32::Widen;

namespace {

constexpr WORD kPromptId = 100;
constexpr WORD kEditId = 101;
constexpr WORD kButtonClass = 0x0080;  // the predefined classes of a template
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kDesignPoints = 8;

// A DLGTEMPLATE and its items, WORD by WORD.
class Template {
 public:
  Template(const std::wstring& caption, const std::wstring& face, WORD items) {
    const DWORD style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    Dword(style);
    Dword(0);  // extended style
    words_.push_back(items);
    Rect(0, 0, 220, 67);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the dialog class
    Text(caption);
    words_.push_back(kDesignPoints);
    Text(face);
  }

  void Item(WORD cls, WORD id, DWORD style, const short (&at)[4], const std::wstring& text) {
    if (words_.size() % 2 != 0) words_.push_back(0);  // each item DWORD-aligned
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Rect(at[0], at[1], at[2], at[3]);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(cls);
    Text(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Rect(short x, short y, short cx, short cy) {
    for (short value : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(value));
  }
  void Text(const std::wstring& text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;
};

struct QueryState {
  TextQuery* query;
  HFONT font;
};

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK SetFont(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

// A child's rectangle in its dialog's client coordinates.
RECT ChildRect(HWND dialog, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The height the prompt's text takes, wrapped at the prompt's width.
int WrappedHeight(HDC dc, HWND prompt, int width) {
  const std::wstring text = WindowText(prompt);
  RECT wrapped{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  return wrapped.bottom;
}

// Grows a control by that much downwards and moves it down by `below`.
void Grow(HWND dialog, HWND control, int below, int growth) {
  const RECT rect = ChildRect(dialog, control);
  SetWindowPos(control, nullptr, rect.left, rect.top + below, rect.right - rect.left,
               rect.bottom - rect.top + (growth > 0 ? growth : 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The buttons' row, right to left: moved down by `below`, each as tall as a
// line needs and as wide as its text needs, growing to the left.
void PlaceButtons(HWND dialog, HDC dc, const TEXTMETRICW& metrics, int below, int growth) {
  HWND buttons[] = {GetDlgItem(dialog, IDCANCEL), GetDlgItem(dialog, IDOK)};
  const int edge = GetSystemMetrics(SM_CXEDGE);
  int right = ChildRect(dialog, buttons[0]).right;
  const int gap = ChildRect(dialog, buttons[0]).left - ChildRect(dialog, buttons[1]).right;
  for (HWND button : buttons) {
    const RECT rect = ChildRect(dialog, button);
    const std::wstring text = WindowText(button);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    int width = rect.right - rect.left;
    const int needed = extent.cx + 2 * metrics.tmAveCharWidth + 4 * edge;
    if (needed > width) width = needed;
    SetWindowPos(button, nullptr, right - width, rect.top + below, width,
                 rect.bottom - rect.top + growth, SWP_NOZORDER | SWP_NOACTIVATE);
    right -= width + gap;
  }
}

// The controls were placed in dialog units of the template's font, a face
// at 8 points; the form's font, set on them after, is sized by what it
// measures and can be taller (at 192 pixels an inch in a Japanese locale a
// line of it is 25 pixels, and the prompt's two lines did not fit). Each
// row grows to what its text needs in that font, the rows below move down
// and the dialog grows with them, about its centre.
void FitToFont(HWND dialog, HFONT font) {
  HDC dc = GetDC(dialog);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  HWND prompt = GetDlgItem(dialog, kPromptId);
  HWND edit = GetDlgItem(dialog, kEditId);
  const RECT promptRect = ChildRect(dialog, prompt);
  const int promptGrowth = WrappedHeight(dc, prompt, promptRect.right - promptRect.left) -
                           (promptRect.bottom - promptRect.top);
  RECT editClient{};
  GetClientRect(edit, &editClient);
  const int editGrowth = metrics.tmHeight + 2 - editClient.bottom;  // a line inside its border
  const RECT buttonRect = ChildRect(dialog, GetDlgItem(dialog, IDOK));
  const int buttonGrowth =
      metrics.tmHeight + 4 * GetSystemMetrics(SM_CYEDGE) - (buttonRect.bottom - buttonRect.top);

  int below = 0;  // how far the rows so far move the next one down
  Grow(dialog, prompt, 0, promptGrowth);
  below += promptGrowth > 0 ? promptGrowth : 0;
  Grow(dialog, edit, below, editGrowth);
  below += editGrowth > 0 ? editGrowth : 0;
  PlaceButtons(dialog, dc, metrics, below, buttonGrowth > 0 ? buttonGrowth : 0);
  below += buttonGrowth > 0 ? buttonGrowth : 0;
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  if (below > 0) {
    RECT outer{};
    GetWindowRect(dialog, &outer);
    SetWindowPos(dialog, nullptr, outer.left, outer.top - below / 2, outer.right - outer.left,
                 outer.bottom - outer.top + below, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void InitQuery(HWND dialog, const QueryState& state) {
  if (state.font != nullptr) {
    EnumChildWindows(dialog, SetFont, reinterpret_cast<LPARAM>(state.font));
    FitToFont(dialog, state.font);
  }
  HWND edit = GetDlgItem(dialog, kEditId);
  SendMessageW(edit, EM_LIMITTEXT, state.query->maxLength, 0);
  SetWindowTextW(edit, Widen(state.query->text).c_str());
  SendMessageW(edit, EM_SETREADONLY, state.query->readOnly ? TRUE : FALSE, 0);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SetFocus(edit);
}

// A dialog procedure is a Win32 callback: nothing may be thrown through it.
INT_PTR CALLBACK QueryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  try {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      InitQuery(dialog, *reinterpret_cast<const QueryState*>(lParam));
      return FALSE;  // the focus is set
    }
    if (message != WM_COMMAND) return FALSE;
    auto* state = reinterpret_cast<QueryState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (LOWORD(wParam) == IDOK) {
      state->query->text = win32::Narrow(WindowText(GetDlgItem(dialog, kEditId)));
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
  } catch (...) {
    EndDialog(dialog, IDCANCEL);  // out of memory: as if cancelled
  }
  return FALSE;
}

std::wstring FaceOf(HFONT font) {
  LOGFONTW face{};
  if (font == nullptr || GetObjectW(font, sizeof(face), &face) == 0) return L"MS Shell Dlg";
  return face.lfFaceName;
}

}  // namespace

bool Win32Backend::QueryText(void* owner, TextQuery& query) {
  const FormState* form = StateOf(Hwnd(owner));
  QueryState state{&query, form != nullptr ? form->font : nullptr};
  Template dialog(Widen(query.caption), FaceOf(state.font), 4);
  dialog.Item(kStaticClass, kPromptId, SS_LEFT, {7, 7, 206, 18}, Widen(query.prompt));
  dialog.Item(kEditClass, kEditId, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {7, 27, 206, 12}, L"");
  dialog.Item(kButtonClass, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, {109, 46, 50, 14}, L"OK");
  dialog.Item(kButtonClass, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, {163, 46, 50, 14},
              Widen(query.cancelText));
  return DialogBoxIndirectParamW(Instance(), dialog.Get(), Hwnd(owner), QueryProc,
                                 reinterpret_cast<LPARAM>(&state)) == IDOK;
}

}  // namespace ui
