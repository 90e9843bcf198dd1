// A helper of the Windows tests: starts matice.exe from this program's folder with one standard
// handle missing (NULL), the others shared, and exits with its exit status.
// Usage: start_without.exe input|output
#include <windows.h>

int wmain(int Count, wchar_t** Arguments) {
    if (Count != 2) return 2;
    bool NoInput = lstrcmpW(Arguments[1], L"input") == 0;
    if (!NoInput && lstrcmpW(Arguments[1], L"output") != 0) return 2;

    wchar_t Path[MAX_PATH + 16];
    DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) return 3;
    while (Length > 0 && Path[Length - 1] != L'\\') --Length;
    lstrcpyW(Path + Length, L"matice.exe");

    STARTUPINFOW Start{};
    Start.cb = sizeof Start;
    Start.dwFlags = STARTF_USESTDHANDLES;
    Start.hStdInput = NoInput ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    Start.hStdOutput = NoInput ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr;
    Start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(Path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Start,
                        &Process))
        return 3;
    WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD Status = 3;
    GetExitCodeProcess(Process.hProcess, &Status);
    return static_cast<int>(Status);
}
