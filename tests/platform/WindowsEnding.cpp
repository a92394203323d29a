// Ends a running Windows program the ways a fault would, from outside and without any
// hook in the program: a thread of its own calls abort(), or starts at an address that
// faults (an unhandled exception).
//   windows-ending abort|exception PROGRAM.exe
// Exits 0 once the thread is started in the newest process of that name, 1 otherwise.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

DWORD newestProcessNamed(const wchar_t* name) {
    const HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = ::Process32FirstW(all, &entry); more; more = ::Process32NextW(all, &entry))
        if (::_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
    ::CloseHandle(all);
    return found;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: windows-ending abort|exception PROGRAM.exe\n", stderr);
        return 2;
    }
    const DWORD pid = newestProcessNamed(argv[2]);
    if (!pid) {
        std::fprintf(stderr, "windows-ending: no process %ls\n", argv[2]);
        return 1;
    }
    LPTHREAD_START_ROUTINE start = nullptr;
    if (std::wcscmp(argv[1], L"abort") == 0) {
        // The C runtime is one DLL at one address in every process of the prefix.
        const HMODULE runtime = ::LoadLibraryW(L"msvcrt.dll");
        start = reinterpret_cast<LPTHREAD_START_ROUTINE>(
            reinterpret_cast<void*>(::GetProcAddress(runtime, "abort")));
    } else if (std::wcscmp(argv[1], L"exception") == 0) {
        start = reinterpret_cast<LPTHREAD_START_ROUTINE>(std::uintptr_t(0x10));
    }
    if (!start) return 2;
    const HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (!process) return 1;
    const HANDLE thread = ::CreateRemoteThread(process, nullptr, 0, start, nullptr, 0, nullptr);
    if (!thread) {
        std::fprintf(stderr, "windows-ending: no thread, error %lu\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(thread);
    ::CloseHandle(process);
    return 0;
}
