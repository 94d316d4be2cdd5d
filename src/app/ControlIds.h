#pragma once
// Control identifiers of the main window's children. Other processes (the
// end-to-end driver) find the controls by these with GetDlgItem.

namespace app {

inline constexpr int kLabel1 = 101;
inline constexpr int kButton2 = 102;
inline constexpr int kEdit1 = 103;
inline constexpr int kCheckBox1 = 104;
inline constexpr int kEdit2 = 105;
inline constexpr int kEdit3 = 106;
inline constexpr int kCheckBox2 = 107;
inline constexpr int kComboBox1 = 108;

// The main window's own item of its system menu (Alt+Space): "Сервер
// времени...". A multiple of 16 below the system's 0xF000.
inline constexpr int kTimeServerItem = 0x0110;

// Window classes: the main window registers "TForm1"; the application's own
// hidden top-level window, which owns the taskbar button, "TApplication".
inline constexpr char kFormClass[] = "TForm1";
inline constexpr char kApplicationClass[] = "TApplication";

}  // namespace app
