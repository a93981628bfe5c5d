// The Windows program tests' hands and eyes inside the Wine session: finds a program's window
// or message box by its caption, reads what a message box says, presses its OK, clicks and
// types into the window through the system's input queue, and sends the messages with which
// Windows closes a window or ends the session. Every wait polls a condition with a bound.
//
//   window-probe wait CAPTION SECONDS        until the main window is visible: prints its
//                                            client area's left, top, width and height
//   window-probe box CAPTION SECONDS         until a message box shows: prints its text, then
//                                            presses OK
//   window-probe click CAPTION X Y           a left click at client coordinates X,Y
//   window-probe type CAPTION TEXT           TEXT typed as key presses; "\r" is Enter
//   window-probe close CAPTION               WM_CLOSE, as the close box sends it
//   window-probe end-session CAPTION         WM_QUERYENDSESSION, then WM_ENDSESSION, then the
//                                            program's process is ended, as Windows ends it
//   window-probe dpi CAPTION                 the window's DPI
//   window-probe detached SECONDS COMMAND    COMMAND started as Explorer starts a program: no
//                                            console and no standard handles; the status is
//                                            its exit status once it has ended
// Status 0 on success, 1 when the window never came or the request failed, 2 for usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kDialogClass[] = L"#32770";

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    result.resize(result.size() - 1);
    return result;
}

std::string narrow(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct Search {
    std::wstring caption;
    bool dialog;
    HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    const bool isDialog = std::wstring(className) == kDialogClass;
    if (IsWindowVisible(window) && isDialog == search.dialog &&
        windowText(window) == search.caption) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find(const std::wstring& caption, bool dialog) {
    Search search{caption, dialog};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitFor(const std::wstring& caption, bool dialog, double seconds) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (HWND window = find(caption, dialog)) return window;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(20);
    }
}

BOOL CALLBACK collectStatic(HWND child, LPARAM parameter) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    if (_wcsicmp(className, L"Static") == 0) {
        const std::wstring text = windowText(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(parameter)->push_back(text);
    }
    return TRUE;
}

void sendInputs(std::vector<INPUT>& inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

int click(HWND window, int x, int y) {
    SetForegroundWindow(window);
    POINT point{x, y};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    std::vector<INPUT> inputs(2);
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    sendInputs(inputs);
    return 0;
}

void key(std::vector<INPUT>& inputs, WORD virtualKey, bool shift) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    if (shift) {
        input.ki.wVk = VK_SHIFT;
        inputs.push_back(input);
    }
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    inputs.push_back(input);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
    if (shift) {
        input.ki.wVk = VK_SHIFT;
        input.ki.wScan = 0;
        inputs.push_back(input);
    }
}

int type(HWND window, const std::wstring& text) {
    SetForegroundWindow(window);
    std::vector<INPUT> inputs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'r') {
            key(inputs, VK_RETURN, false);
            ++i;
            continue;
        }
        const SHORT mapped = VkKeyScanW(text[i]);
        if (mapped == -1) return 1;
        key(inputs, static_cast<WORD>(mapped & 0xff), (mapped & 0x100) != 0);
    }
    sendInputs(inputs);
    return 0;
}

int detached(double seconds, const std::wstring& command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    DWORD status = 1;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

// As Windows ends the session: each window is asked, then told, and a process whose windows
// have all answered is ended then and there, whatever it left undone.
int endSession(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) return 1;
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000,
                        &answer);
    if (answer == FALSE) {
        CloseHandle(process);
        return 1;
    }
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer);
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
    return 0;
}

int usage() {
    std::fputs(
        "usage: window-probe wait|box|click|type|close|end-session|dpi CAPTION ... | detached\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "detached" && argc == 4) return detached(std::atof(argv[2]), wide(argv[3]));
    const std::wstring caption = wide(argv[2]);
    if (command == "wait" && argc == 4) {
        HWND window = waitFor(caption, false, std::atof(argv[3]));
        if (window == nullptr) return 1;
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
        return 0;
    }
    if (command == "box" && argc == 4) {
        HWND box = waitFor(caption, true, std::atof(argv[3]));
        if (box == nullptr) return 1;
        std::vector<std::wstring> texts;
        EnumChildWindows(box, collectStatic, reinterpret_cast<LPARAM>(&texts));
        for (const std::wstring& text : texts) std::printf("%s\n", narrow(text).c_str());
        std::fflush(stdout);
        return PostMessageW(box, WM_COMMAND, IDOK, 0) ? 0 : 1;
    }
    HWND window = find(caption, false);
    if (window == nullptr) return 1;
    if (command == "click" && argc == 5)
        return click(window, std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "type" && argc == 4) return type(window, wide(argv[3]));
    if (command == "close" && argc == 3) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (command == "end-session" && argc == 3) return endSession(window);
    if (command == "dpi" && argc == 3) {
        HDC dc = GetDC(window);
        std::printf("%d\n", GetDeviceCaps(dc, LOGPIXELSX));
        ReleaseDC(window, dc);
        return 0;
    }
    return usage();
}
