// Test tool: waits for a message box of another process by its title, prints
// what it shows and answers it the way a user would.
//   box_answer.exe <title> ok|cancel|close [wait-ms]
// Prints "text: <text>" and "buttons: <ids>" (1 OK, 2 Cancel); exit 1 when no
// box came within the wait.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/utf16.hpp"

namespace {

struct Seen {
    std::wstring text;
    std::string buttons;
};

BOOL CALLBACK visitChild(HWND child, LPARAM param)
{
    auto* seen = reinterpret_cast<Seen*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    wchar_t text[4096] = {};
    GetWindowTextW(child, text, 4096);
    if (lstrcmpiW(cls, L"Static") == 0 && text[0])
        seen->text = text;
    if (lstrcmpiW(cls, L"Button") == 0) {
        if (!seen->buttons.empty())
            seen->buttons += ',';
        seen->buttons += std::to_string(GetDlgCtrlID(child));
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring title = argv[1], answer = argv[2];
    const int waitMs = argc > 3 ? _wtoi(argv[3]) : 20000;
    HWND box = nullptr;
    for (int waited = 0; waited < waitMs && !box; waited += 50) {
        box = FindWindowW(L"#32770", title.c_str());
        if (!box)
            Sleep(50);
    }
    if (!box) {
        std::printf("no box\n");
        return 1;
    }
    Sleep(200);  // let the box finish laying out its controls
    Seen seen;
    EnumChildWindows(box, visitChild, reinterpret_cast<LPARAM>(&seen));
    std::printf("text: %s\nbuttons: %s\n", orbel::win32::narrow(seen.text).c_str(), seen.buttons.c_str());
    std::fflush(stdout);
    if (answer == L"ok")
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    else if (answer == L"cancel")
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    else
        PostMessageW(box, WM_CLOSE, 0, 0);
    return 0;
}
