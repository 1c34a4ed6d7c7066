#include "claude_probe.h"

#include <windows.h>

#include <vector>

#include "child_process.h"
#include "file_steps.h"

namespace lumenbrook_setup {

namespace {

constexpr size_t answer_limit = 4096;

bool ends_with(const std::wstring &s, const wchar_t *tail) {
    const std::wstring t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The command line that runs `program --version`: directly, or a batch file through cmd.exe
// (/s: only the outer quotes go; /d: no AutoRun). "" for a batch file whose path cmd would read
// as more than a path.
std::wstring version_command(const std::wstring &program, const std::wstring &comspec,
                             std::wstring &application) {
    if (ends_with(program, L".exe") || ends_with(program, L".com")) {
        application = program;
        return L"\"" + program + L"\" --version";
    }
    if (program.find_first_of(L"%\"^&|<>()!") != std::wstring::npos) return L"";
    application = comspec;
    if (application.empty()) return L"";
    return L"cmd.exe /d /s /c \"\"" + program + L"\" --version\"";
}

// Runs `command`, giving what it wrote to stdout (at most answer_limit bytes), or nothing when
// it could not start or did not end in time (it is ended then, with everything it started).
std::optional<std::string> output_of(const std::wstring &application, std::wstring command) {
    child_process child;
    if (!child.start(application, std::move(command), child_process::piped::output, nullptr)
             .empty())
        return std::nullopt;
    std::string got;
    const ULONGLONG deadline = GetTickCount64() + claude_answer_wait_ms;
    bool ended = false;
    for (;;) {
        DWORD ready = 0;
        while (PeekNamedPipe(child.pipe(), nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
            char buf[512];
            DWORD n = 0;
            if (!ReadFile(child.pipe(), buf, ready < sizeof buf ? ready : sizeof buf, &n,
                          nullptr) ||
                n == 0)
                break;
            if (got.size() < answer_limit) got.append(buf, n);
            ready = 0;
        }
        if (ended) break;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        const DWORD step = deadline - now < 50 ? static_cast<DWORD>(deadline - now) : 50;
        ended = child.ended_within(step); // drained once more
    }
    if (!ended) return std::nullopt; // ended with everything it started, by the child's end
    return got;
}

} // namespace

claude_answer installed_claude(const std::wstring &path, const std::wstring &pathext,
                               const std::wstring &comspec) {
    claude_answer answer;
    const std::wstring exts = pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext;
    for (const std::string &candidate : claude_candidates(narrow(path), narrow(exts))) {
        const std::wstring program = widen(candidate);
        if (!is_file(program)) continue;
        answer.program = program;
        std::wstring application;
        const std::wstring command = version_command(program, comspec, application);
        if (!command.empty())
            if (const std::optional<std::string> text = output_of(application, command))
                answer.version = parse_version(*text);
        break;
    }
    return answer;
}

} // namespace lumenbrook_setup
