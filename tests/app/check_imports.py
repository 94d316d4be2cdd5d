"""zelvane.exe must start on Windows XP SP3 (NT 5.1): its PE header asks for
no later Windows, and every function it imports is listed here with the
oldest Windows that has it. A new import fails this check until it has been
looked up and added.

Usage: check_imports.py OBJDUMP ZELVANE_EXE

Sources: the "Minimum supported client" of each function's page in
Microsoft's Win32 documentation. Those pages were reset to the oldest
Windows still supported when they were written (Windows 2000 or XP, later
Vista for some); where a page gives Vista while naming a DLL version that
older Windows ship (comctl32.dll 4.70, WinSock 1.1), the DLL version is what
counts and is noted. The C run time is the msvcrt.dll that every NT system
since Windows 2000 ships; the functions below are in its Windows 2000
export list.
"""

import re
import subprocess
import sys

XP = (5, 1)
W2K = (5, 0)
NT4 = (4, 0)

# (DLL, function): the oldest NT version that exports it.
IMPORTS = {}


def add(dll, version, names):
    for name in names.split():
        IMPORTS[(dll, name)] = version


add("advapi32.dll", XP, "AdjustTokenPrivileges LookupPrivilegeValueA OpenProcessToken")
add("advapi32.dll", W2K, "RegCloseKey RegCreateKeyExW RegOpenKeyExW RegQueryValueExW "
                         "RegSetValueExW")
# The page says Vista; the DLL it names is comctl32.dll 4.70 (Internet
# Explorer 3), which Windows 2000 and XP ship.
add("advapi32.dll", W2K, "DeregisterEventSource RegisterEventSourceW ReportEventW")
# Signed time: CryptoAPI's pages give Windows XP; SHA-256 in the
# PROV_RSA_AES provider came with XP SP3, the floor of the exe anyway.
add("advapi32.dll", XP, "CryptAcquireContextW CryptCreateHash CryptDestroyHash "
                        "CryptDestroyKey CryptGenRandom CryptHashData CryptImportKey "
                        "CryptReleaseContext CryptVerifySignatureW")
# The credential store: Windows XP.
add("advapi32.dll", XP, "CredFree CredReadW CredWriteW")
# The credential dialog (credui.dll): Windows XP.
add("credui.dll", XP, "CredUIConfirmCredentialsW CredUIPromptForCredentialsW")
add("comctl32.dll", W2K, "InitCommonControlsEx")
add("gdi32.dll", W2K, "CreateFontW DeleteObject GetDeviceCaps GetTextMetricsW SelectObject "
                      "CreateFontIndirectW GetGlyphIndicesW GetTextExtentPoint32W "
                      "TranslateCharsetInfo GetObjectW")
add("kernel32.dll", W2K, "CloseHandle GetACP GetLocaleInfoW GetVersionExA IsDBCSLeadByteEx MulDiv "
                         "MultiByteToWideChar SetLocalTime WideCharToMultiByte "
                         "CreateFileW GetCommandLineW GetConsoleMode GetFileType GetLocalTime "
                         "GetModuleFileNameW GetStdHandle GlobalFree LocalFree WriteConsoleW WriteFile "
                         "GetTimeZoneInformation QueryPerformanceCounter "
                         "QueryPerformanceFrequency")
# AttachConsole came with Windows XP.
add("kernel32.dll", XP, "AttachConsole")
add("kernel32.dll", XP, "CreateSemaphoreW DeleteCriticalSection EnterCriticalSection "
                        "FormatMessageW FreeLibrary GetCurrentProcess GetCurrentThreadId "
                        "GetLastError GetModuleHandleA GetModuleHandleW GetProcAddress "
                        "GetStartupInfoA InitializeCriticalSection LeaveCriticalSection "
                        "LoadLibraryA LoadLibraryW ReleaseSemaphore SetLastError "
                        "SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue "
                        "TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject")
add("msvcrt.dll", W2K, "__getmainargs __initenv __mb_cur_max __p__acmdln __p__commode "
                       "__p__fmode __set_app_type __setusermatherr _amsg_exit _cexit _close "
                       "_errno _initterm _iob _onexit _read abort atoi calloc exit fprintf "
                       "fputc fputs free fwrite localeconv malloc memchr memcmp memcpy memmove "
                       "memset realloc setlocale signal strchr strcmp strerror strlen strncmp "
                       "tolower vfprintf wcslen")
# SSPI for NTLM and Negotiate: secur32.dll since Windows 2000.
add("secur32.dll", W2K, "AcquireCredentialsHandleW DeleteSecurityContext FreeContextBuffer "
                        "FreeCredentialsHandle InitializeSecurityContextW")
add("shell32.dll", W2K, "CommandLineToArgvW")
add("user32.dll", W2K, "AdjustWindowRectEx CreateWindowExW DefWindowProcW DestroyWindow "
                       "DispatchMessageW EnableWindow EnumThreadWindows GetActiveWindow "
                       "GetClientRect GetDC GetFocus GetLastActivePopup GetMessageW "
                       "GetSystemMetrics GetWindowLongW GetWindowRect IsChild IsDialogMessageW "
                       "IsWindow IsWindowEnabled IsWindowVisible LoadCursorW LoadIconW "
                       "LoadImageW MessageBoxW PeekMessageW PostMessageW PostQuitMessage "
                       "SystemParametersInfoW AppendMenuW DialogBoxIndirectParamW EndDialog "
                       "EnumChildWindows GetDlgItem GetMenuItemCount GetMenuItemID "
                       "GetSystemMenu GetWindowTextLengthW GetWindowTextW SetWindowTextW "
                       "RegisterClassExW RegisterWindowMessageW ReleaseDC SendMessageA "
                       "SendMessageW SetActiveWindow SetFocus SetWindowLongW SetWindowPos "
                       "SetWindowTextW ShowWindow TranslateMessage UpdateWindow "
                       "DrawTextW MapWindowPoints")
# WinHTTP 5.1: "Windows XP, Windows 2000 Professional with SP3"; XP SP1 and
# later ship winhttp.dll.
add("winhttp.dll", XP, "WinHttpCloseHandle WinHttpGetProxyForUrl WinHttpOpen")
# WinSock 1.1: the pages say Windows 8.1 / Vista; wsock32.dll has been in
# every Windows since NT 3.5 and 95.
add("wsock32.dll", NT4, "WSACleanup WSAGetLastError WSAStartup closesocket connect "
                        "gethostbyaddr gethostbyname htons inet_addr inet_ntoa ioctlsocket "
                        "recv send setsockopt shutdown socket WSASetLastError __WSAFDIsSet "
                        "getsockopt select")

# Looked up and refused: what the posix thread model's winpthread pulled in.
TOO_NEW = {("kernel32.dll", "GetTickCount64"): (6, 0)}


def imports_of(objdump, exe):
    """{(dll, function)} from the import tables that objdump prints."""
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                         text=True).stdout
    found, dll = set(), None
    for line in out.splitlines():
        m = re.match(r"^\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        m = re.match(r"^\s+[0-9a-f]+\s+(\d+)\s+(\S+)\s*$", line)
        if m and dll:
            found.add((dll, m.group(2)))
            continue
        m = re.match(r"^\s+[0-9a-f]+\s+<none>\s+([0-9a-f]+)", line)
        if m and dll:
            found.add((dll, "#ordinal " + m.group(1)))
    return found, out


def header_version(dump, field):
    major = re.search(r"^Major%sVersion\s+(\d+)" % field, dump, re.M)
    minor = re.search(r"^Minor%sVersion\s+(\d+)" % field, dump, re.M)
    return int(major.group(1)), int(minor.group(1))


def main(objdump, exe):
    found, dump = imports_of(objdump, exe)
    problems = []
    if len(found) < 20:
        problems.append("only %d imports read: the objdump output was not understood" % len(found))
    for field in ("Subsystem", "OSystem"):
        version = header_version(dump, field)
        if version > XP:
            problems.append("PE %s version %d.%d is later than XP's 5.1" % ((field,) + version))
    for dll, name in sorted(found):
        version = IMPORTS.get((dll, name))
        if (dll, name) in TOO_NEW:
            problems.append("%s!%s needs NT %d.%d" % ((dll, name) + TOO_NEW[(dll, name)]))
        elif version is None:
            problems.append("%s!%s is not in the list: look up its minimum client and add it"
                            % (dll, name))
        elif version > XP:
            problems.append("%s!%s needs NT %d.%d" % ((dll, name) + version))
    for problem in problems:
        print(problem)
    print("%d imports from %d DLLs checked" % (len(found), len({d for d, _ in found})))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
