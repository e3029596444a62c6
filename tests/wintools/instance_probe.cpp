// Test tool: a launch as the client makes it, without the web view. The first
// instance claims the id before it has a window, then shows a window titled
// "Orbel" and minimises it; every notice it takes is printed and handled as
// the client handles it (App::BringToForeground), followed by the window's
// state. A later launch prints how its claim went and exits 0 once handed
// over. A notice whose first argument is "quit" ends the first instance.
//   instance_probe.exe [args...]
//   instance_probe.exe --hold-pipe <ms>       connect to the first instance's pipe and say nothing
//   instance_probe.exe --send-raw <text>      send a message that is not a notice
//   instance_probe.exe --window <action>      on the top-level windows titled "Orbel" of
//                                             other processes: "minimise", "close", or
//                                             "state" (prints count, iconic, visible, foreground)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/single_instance.hpp"
#include "platform/windows/single_instance_win32.hpp"
#include "platform/windows/utf16.hpp"

namespace {

constexpr char Id[] = "Orbel-Desktop-App-UniqueKey";
std::atomic<HWND> mainWindow{nullptr};
std::atomic<DWORD> mainThread{0};

void print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int rawClient(const wchar_t* mode, const wchar_t* value)
{
    const std::wstring pipe = orbel::win32::singleInstancePipeName(Id);
    HANDLE h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        print("raw: no pipe (" + std::to_string(GetLastError()) + ")");
        return 1;
    }
    print("raw: connected");
    if (std::wstring(mode) == L"--hold-pipe") {
        Sleep(static_cast<DWORD>(_wtoi(value)));
    } else {
        const std::string text = orbel::win32::narrow(value);
        DWORD written = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        char ack = 0;
        DWORD read = 0;
        const BOOL answered = ReadFile(h, &ack, 1, &read, nullptr);
        print(std::string("raw: answer ") + (answered && read == 1 ? std::string(1, ack) : "none"));
    }
    CloseHandle(h);
    return 0;
}

struct Found {
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND w, LPARAM param)
{
    wchar_t title[64] = {};
    GetWindowTextW(w, title, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (std::wstring(title) == L"Orbel" && pid != GetCurrentProcessId() && !GetWindow(w, GW_OWNER))
        reinterpret_cast<Found*>(param)->windows.push_back(w);
    return TRUE;
}

int windowAction(const std::wstring& action)
{
    Found found;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    if (found.windows.empty()) {
        print("window: none");
        return 1;
    }
    HWND w = found.windows.front();
    if (action == L"minimise")
        ShowWindow(w, SW_MINIMIZE);
    else if (action == L"close")
        PostMessageW(w, WM_CLOSE, 0, 0);
    print("window: count=" + std::to_string(found.windows.size()) + " iconic=" + std::to_string(IsIconic(w) ? 1 : 0) +
          " visible=" + std::to_string(IsWindowVisible(w) ? 1 : 0) +
          " foreground=" + std::to_string(GetForegroundWindow() == w ? 1 : 0));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && (std::wstring(argv[1]) == L"--hold-pipe" || std::wstring(argv[1]) == L"--send-raw"))
        return rawClient(argv[1], argv[2]);
    if (argc == 3 && std::wstring(argv[1]) == L"--window")
        return windowAction(argv[2]);

    auto* app = new orbel::App();
    mainThread = GetCurrentThreadId();
    const auto claim = orbel::claimSingleInstance(Id, orbel::win32::currentLaunchNotice(), [app](orbel::LaunchNotice n) {
        print("notice " + orbel::encodeNotice(n));
        if (!n.args.empty() && n.args[0] == "quit") {
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
            return;
        }
        app->BringToForeground();
        HWND w = mainWindow.load();
        print("front: iconic=" + std::to_string(IsIconic(w) ? 1 : 0) +
              " visible=" + std::to_string(IsWindowVisible(w) ? 1 : 0) +
              " foreground=" + std::to_string(GetForegroundWindow() == w ? 1 : 0));
    });
    switch (claim) {
    case orbel::InstanceClaim::HandedOver:
        print("claim: handed-over");
        return 0;
    case orbel::InstanceClaim::NoAnswer:
        print("claim: no-answer");
        return 0;
    case orbel::InstanceClaim::Unclaimed:
        print("claim: unclaimed");
        return 0;
    case orbel::InstanceClaim::First:
        break;
    }

    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"OrbelInstanceProbe";
    RegisterClassW(&cls);
    HWND w = CreateWindowExW(0, cls.lpszClassName, L"Orbel", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                             cls.hInstance, nullptr);
    ShowWindow(w, SW_SHOW);
    ShowWindow(w, SW_MINIMIZE);
    mainWindow = w;
    print("claim: first iconic=" + std::to_string(IsIconic(w) ? 1 : 0));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    print("ended");
    return 0;
}
