// lb_env_run: starts a program with a changed environment, as a Windows parent would.
//
//   lb_env_run [NAME=VALUE | -NAME]... -- PROGRAM [ARG]...
//
// Wine writes USERPROFILE and LOCALAPPDATA into every process from the prefix's volatile
// registry values, whatever the Linux side passes; an environment block given to CreateProcessW
// is taken as it is. Standard handles are inherited; the exit status is the program's.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool same_name(const std::wstring &entry, const std::wstring &name) {
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    std::vector<std::wstring> env;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; *p; p += wcslen(p) + 1)
        env.emplace_back(p);
    FreeEnvironmentStringsW(block);
    int i = 1;
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring a = argv[i];
        const bool remove = a[0] == L'-';
        const std::wstring name = remove ? a.substr(1) : a.substr(0, a.find(L'='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::wstring &e) { return same_name(e, name); }),
                  env.end());
        if (!remove) env.push_back(a);
    }
    if (i + 1 >= argc) return 125;
    std::wstring new_block;
    for (const std::wstring &e : env)
        new_block += e + L'\0';
    new_block += L'\0';
    std::wstring line;
    for (int k = i + 1; k < argc; ++k)
        line += (line.empty() ? L"" : L" ") + quoted(argv[k]);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(argv[i + 1], line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, new_block.data(), nullptr, &si, &pi))
        return 126;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}
