// Child runs: the program started with real pipes, its own environment block and command line.
#include "child_run.h"

#include "temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <time.h>

namespace hook_test {

namespace {

std::wstring &hook_path() {
    static std::wstring path;
    return path;
}

// Child processes inherit every inheritable handle that exists at the moment they are made, so
// the pipes of one run are made and handed over under this lock, never seen by another child.
std::mutex spawn_mutex;

struct less_ci {
    bool operator()(const std::wstring &a, const std::wstring &b) const {
        return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) ==
               CSTR_LESS_THAN;
    }
};

// The test's own environment without the variables the program reads, then the case's own.
std::wstring environment_block(const std::map<std::wstring, std::optional<std::wstring>> &env) {
    std::map<std::wstring, std::wstring, less_ci> vars;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; *p != L'\0'; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const size_t eq = entry.find(L'=', 1); // "=C:=C:\..." entries begin with '='
        if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const wchar_t *name : {L"USERPROFILE", L"LUMENBROOK_HOME", L"LUMENBROOK_EVENT_URL"})
        vars.erase(name);
    for (const auto &[name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::wstring out;
    for (const auto &[name, value] : vars) {
        out += name + L"=" + value;
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

} // namespace

void append_arg(std::wstring &line, const std::wstring &arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

void read_to_end(HANDLE h, bytes *out) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        out->append(buffer, n);
}

const std::wstring &hook_exe() {
    return hook_path();
}

void set_hook_exe_name(const std::wstring &name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    hook_path() = dir + name;
}

namespace {

// One start of the program and its run to the end (or to `bound`).
run_result run_once(const run_plan &plan, ms bound) {
    run_result r;
    bytes input = plan.input;
    if (plan.pad_to_one_mib && input.size() < one_mib) input.resize(one_mib, ' ');

    std::wstring line;
    append_arg(line, hook_exe());
    for (const std::wstring &a : plan.args)
        append_arg(line, a);
    std::wstring env = environment_block(plan.env);

    HANDLE in_r = nullptr, in_w = nullptr, out_r = nullptr, out_w = nullptr, err_r = nullptr,
           err_w = nullptr;
    PROCESS_INFORMATION pi{};
    std::chrono::steady_clock::time_point t0;
    {
        std::lock_guard<std::mutex> lock(spawn_mutex);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!plan.stdin_file.empty()) {
            if (!write_file(plan.stdin_file, input)) {
                ADD_FAILURE() << "cannot write " << narrow(plan.stdin_file);
                return r;
            }
            in_r = CreateFileW(plan.stdin_file.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            input.clear(); // nothing to write: the file is the input
        } else if (!CreatePipe(&in_r, &in_w, &sa, 0)) {
            in_r = INVALID_HANDLE_VALUE;
        }
        if (in_r == INVALID_HANDLE_VALUE || !CreatePipe(&out_r, &out_w, &sa, 0) ||
            !CreatePipe(&err_r, &err_w, &sa, 0)) {
            ADD_FAILURE() << "cannot make the child's standard handles: " << GetLastError();
            return r;
        }
        if (in_w != nullptr) SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = plan.no_std_handles ? 0 : STARTF_USESTDHANDLES;
        si.hStdInput = in_r;
        si.hStdOutput = out_w;
        si.hStdError = err_w;
        // Wine now and then refuses to make a process at all (ERROR_INTERNAL_ERROR) on a busy
        // machine; that is no run of the program, so the start is tried again.
        DWORD error = 0;
        for (int attempt = 0; attempt < 3 && !r.started; ++attempt) {
            if (attempt > 0) Sleep(200);
            r.clock_before = _time64(nullptr);
            t0 = std::chrono::steady_clock::now();
            r.started = CreateProcessW(hook_exe().c_str(), line.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                       nullptr, &si, &pi) != 0;
            error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR) break;
        }
        CloseHandle(in_r);
        CloseHandle(out_w);
        CloseHandle(err_w);
        if (!r.started) {
            ADD_FAILURE() << "CreateProcessW failed: " << error;
            if (in_w != nullptr) CloseHandle(in_w);
            CloseHandle(out_r);
            CloseHandle(err_r);
            return r;
        }
    }

    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([&] {
        size_t at = 0;
        while (at < input.size()) {
            DWORD n = 0;
            const DWORD chunk = DWORD(std::min<size_t>(65536, input.size() - at));
            if (!WriteFile(in_w, input.data() + at, chunk, &n, nullptr)) {
                r.stdin_error = GetLastError();
                break;
            }
            at += n;
        }
        r.stdin_written = plan.stdin_file.empty() ? at : plan.input.size();
        r.writer_finished = r.stdin_error == 0;
        if (in_w == nullptr) return;
        if (plan.end == stdin_end::close_late)
            WaitForSingleObject(release, DWORD(plan.close_after.count()));
        else if (plan.end == stdin_end::hold_open)
            WaitForSingleObject(release, INFINITE);
        CloseHandle(in_w);
    });
    std::thread out_reader(read_to_end, out_r, &r.out);
    std::thread err_reader(read_to_end, err_r, &r.err);

    if (WaitForSingleObject(pi.hProcess, DWORD(bound.count())) == WAIT_TIMEOUT) {
        r.timed_out = true;
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    r.elapsed = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - t0);
    r.clock_after = _time64(nullptr);
    GetExitCodeProcess(pi.hProcess, &r.exit_code);
    SetEvent(release);
    writer.join();
    out_reader.join();
    err_reader.join();
    CloseHandle(release);
    CloseHandle(out_r);
    CloseHandle(err_r);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

// Wine's loader now and then ends a new process with STATUS_DLL_INIT_FAILED, printing nothing,
// when the initialisation of one of its DLLs fails: before the program's entry point, so no
// code of the program has run (the same fault class as in tests/integration/wine_faults.py; the
// hook imports exactly the DLLs the do-nothing programs in bench/ import, and its own code ends
// with 0 on every path). Such a run is no run of the program, and it is started again. A fault
// of the program's would repeat, or print, or leave its trace twice (a second event).
constexpr DWORD status_dll_init_failed = 0xC0000142;
constexpr int start_fault_retries = 2;

bool wine_start_fault(const run_result &r) {
    return r.started && !r.timed_out && r.exit_code == status_dll_init_failed && r.out.empty() &&
           r.err.empty();
}

} // namespace

run_result run_hook(const run_plan &plan, ms bound) {
    run_result r = run_once(plan, bound);
    for (int retry = 0; retry < start_fault_retries && wine_start_fault(r); ++retry) {
        printf("Wine start fault (tolerated): exit 0x%08lx after %lld ms, nothing printed; the "
               "run is started again\n",
               static_cast<unsigned long>(r.exit_code), static_cast<long long>(r.elapsed.count()));
        fflush(stdout);
        r = run_once(plan, bound);
    }
    return r;
}

std::vector<run_result> run_hooks_together(const std::vector<run_plan> &plans, ms bound) {
    std::vector<run_result> results(plans.size());
    std::vector<std::thread> threads;
    std::atomic<size_t> ready{0};
    for (size_t i = 0; i < plans.size(); ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < plans.size())
                std::this_thread::yield();
            results[i] = run_hook(plans[i], bound);
        });
    for (std::thread &t : threads)
        t.join();
    return results;
}

} // namespace hook_test
