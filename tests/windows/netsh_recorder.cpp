// Stands in for netsh.exe in the installer check's wine prefix, whose own
// netsh does nothing with firewall rules: appends its command line, as
// UTF-8, to C:\netsh.log, and ends with the number in C:\netsh.exit (0 when
// that file is missing), so that the check sees each command the installer
// runs and can make one fail.
#include <windows.h>

#include <fstream>
#include <string>

int main() {
    const wchar_t* line = ::GetCommandLineW();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    std::ofstream(L"C:\\netsh.log", std::ios::app | std::ios::binary) << text << "\n";
    int code = 0;
    std::ifstream(L"C:\\netsh.exit") >> code;
    return code;
}
