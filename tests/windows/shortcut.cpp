// What a shortcut (.lnk) holds, as the shell reads it. For the installer's
// test under Wine (tests/installer_e2e_test.cpp).
//   shortcut FILE.lnk       prints, one line each, the target, the working
//                           folder, the icon and its index, the arguments
//   shortcut /run FILE.lnk  starts the target as Explorer does: with the
//                           arguments, in the working folder, without
//                           standard handles; ends with its exit code
#include <cstdio>
#include <objbase.h>
#include <shlobj.h>
#include <string>
#include <windows.h>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const bool start = argc == 3 && std::wcscmp(argv[1], L"/run") == 0;
    if (argc != 2 && !start) {
        std::printf("usage: shortcut [/run] FILE.lnk\n");
        return 2;
    }
    const wchar_t* path = argv[argc - 1];
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load(path, STGM_READ))) {
        std::printf("cannot read %s\n", utf8(path).c_str());
        return 1;
    }
    wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"", icon[MAX_PATH] = L"";
    wchar_t arguments[1024] = L"";
    int index = -1;
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH);
    link->GetIconLocation(icon, MAX_PATH, &index);
    link->GetArguments(arguments, 1024);
    file->Release();
    link->Release();
    CoUninitialize();
    if (!start) {
        std::printf("%s\n%s\n%s,%d\n%s\n", utf8(target).c_str(), utf8(folder).c_str(),
                    utf8(icon).c_str(), index, utf8(arguments).c_str());
        return 0;
    }
    std::wstring command = L"\"" + std::wstring(target) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(target, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        *folder ? folder : nullptr, &startup, &process)) {
        std::printf("cannot start %s: %lu\n", utf8(target).c_str(), GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
