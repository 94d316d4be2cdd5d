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

std::wstring EditText(HWND edit) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK SetFont(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

void InitQuery(HWND dialog, const QueryState& state) {
  if (state.font != nullptr)
    EnumChildWindows(dialog, SetFont, reinterpret_cast<LPARAM>(state.font));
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
      state->query->text = win32::Narrow(EditText(GetDlgItem(dialog, kEditId)));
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
