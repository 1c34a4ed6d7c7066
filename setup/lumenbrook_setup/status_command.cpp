// The Win32 side of status: reads the agents' files, the managed settings and policy keys, and
// starts each registered program once; the rules over what was read are in agent_check,
// hooks_switched_off, start_check and status_report.
#include <winsock2.h>
#include <windows.h>

#include "status_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "agent_check.h"
#include "codex_toml.h"
#include "environment.h"
#include "event_format.h"
#include "file_steps.h"
#include "hooks_switched_off.h"
#include "settings_text.h"
#include "start_bench.h"
#include "start_check.h"
#include "status_report.h"

namespace lumenbrook_setup {

namespace {

constexpr DWORD listen_probe_ms = 200; // how long a connect to the event port may take

// Claude Code's managed settings on Windows, where its documentation places them.
constexpr wchar_t claude_managed_dir[] = L"C:\\Program Files\\ClaudeCode";
constexpr wchar_t claude_policy_key[] = L"SOFTWARE\\Policies\\ClaudeCode";
constexpr wchar_t claude_policy_value[] = L"Settings"; // a string holding settings JSON

// ---- reading -------------------------------------------------------------------------------

// A settings document from a file; nothing when the file is missing. A file that cannot be
// read or parsed gives a note and nothing.
std::optional<settings_source> settings_from_file(const std::wstring &path,
                                                  std::vector<std::string> &notes) {
    settings_file f;
    if (std::string e = read_settings(path, f); !e.empty()) {
        notes.push_back("cannot read " + shown(path) + ": " + e);
        return std::nullopt;
    }
    if (!f.exists) return std::nullopt;
    const parsed_settings p = parse_settings(f.bytes);
    if (!p.ok || !p.doc.is_object()) {
        notes.push_back(shown(path) + " does not parse (" + p.message + "): not checked");
        return std::nullopt;
    }
    return settings_source{shown(path), p.doc};
}

// The policy JSON in a registry value (REG_SZ or REG_EXPAND_SZ, read as written).
std::optional<settings_source> settings_from_registry(HKEY root, const char *root_name,
                                                      std::vector<std::string> &notes) {
    const std::string where = std::string(root_name) + "\\" + narrow(claude_policy_key) + "\\" +
                              narrow(claude_policy_value);
    DWORD size = 0;
    const DWORD kinds = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (RegGetValueW(root, claude_policy_key, claude_policy_value, kinds, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(root, claude_policy_key, claude_policy_value, kinds, nullptr, text.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    const parsed_settings p = parse_settings(narrow(text));
    if (!p.ok || !p.doc.is_object()) {
        notes.push_back(where + " does not parse (" + p.message + "): not checked");
        return settings_source{where, json::object()}; // it exists, so it still is the policy
    }
    return settings_source{where, p.doc};
}

claude_policy read_claude_policy(std::vector<std::string> &notes) {
    claude_policy p;
    p.hklm = settings_from_registry(HKEY_LOCAL_MACHINE, "HKLM", notes);
    p.hkcu = settings_from_registry(HKEY_CURRENT_USER, "HKCU", notes);
    const std::wstring dir = claude_managed_dir;
    if (auto s = settings_from_file(dir + L"\\managed-settings.json", notes))
        p.files.push_back(std::move(*s));
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\managed-settings.d\\*.json").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(found.cFileName);
        while (FindNextFileW(h, &found));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    for (const std::wstring &n : names)
        if (auto s = settings_from_file(dir + L"\\managed-settings.d\\" + n, notes))
            p.files.push_back(std::move(*s));
    return p;
}

codex_toml_source codex_toml_from(const std::wstring &path, std::vector<std::string> &problems) {
    codex_toml_source s{shown(path), {}};
    settings_file f;
    if (std::string e = read_settings(path, f); !e.empty()) {
        problems.push_back("cannot read " + shown(path) + ": " + e);
        return s;
    }
    if (!f.exists) return s;
    s.toml = read_codex_toml(f.bytes);
    if (!s.toml.ok)
        problems.push_back(shown(path) + ":" + s.toml.error + ": Codex does not start with it");
    return s;
}

std::wstring program_data() {
    const std::wstring d = env(L"ProgramData");
    return d.empty() ? L"C:\\ProgramData" : d;
}

// ---- one agent ------------------------------------------------------------------------------

// The kind and source the hook sends for this agent's event, decided by the hook's own rule.
lumenbrook_hook::event_choice choice_of(agent a, const std::string &event) {
    const char *claude_args[] = {event.c_str()};
    const char *codex_args[] = {"codex", event.c_str()};
    lumenbrook_hook::event_choice c{"", ""};
    const bool known = a == agent::codex ? lumenbrook_hook::choose_event(2, codex_args, &c)
                                         : lumenbrook_hook::choose_event(1, claude_args, &c);
    return known ? c : lumenbrook_hook::event_choice{"", ""};
}

void try_start(agent a, event_status &e, const json &handler, start_bench &bench) {
    if (!bench.error().empty()) {
        e.start_error = "not tried: " + bench.error();
        return;
    }
    const std::optional<start_plan> plan = plan_start(handler);
    if (!plan || plan->program.empty() || plan->program[0] == '/')
        return; // an agent inside WSL starts it (or the handler is not one we start)
    // A start that fails is tried once more: one that fails now and then (a busy machine, a
    // scanner holding a program it sees for the first time) is still a program that starts;
    // one that never starts fails both times, and the second answer is reported.
    constexpr int tries = 2;
    static unsigned runs = 0;
    const lumenbrook_hook::event_choice sent = choice_of(a, e.event);
    start_verdict v;
    for (int t = 0; t < tries && !v.starts; ++t) {
        const std::string id = "lumenbrook-status-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++runs);
        const start_seen seen = bench.run(*plan, test_hook_input(e.event, id), id);
        v = judge_start(seen, sent.kind, sent.source, start_wait_s);
    }
    e.starts = v.starts;
    if (!v.starts) e.start_error = v.error;
}

agent_status check_agent(agent a, const std::wstring &path, start_bench &bench) {
    agent_status s;
    s.who = a;
    s.settings_file = path.empty() ? "" : shown(path);
    const bool codex = a == agent::codex;
    s.cannot_see = cannot_see(a);
    if (path.empty()) {
        s.events = registrations_in(a, s.settings_file, json::object(), {}).events;
        s.problems.push_back("USERPROFILE is not set: cannot tell where " +
                             std::string(agent_name(a)) + " keeps its settings");
        return s;
    }
    settings_file f;
    json doc = json::object();
    if (std::string e = read_settings(path, f); !e.empty()) {
        s.problems.push_back("cannot read " + s.settings_file + ": " + e);
    } else if (!f.exists) {
        s.problems.push_back("no settings file: the hook is not registered");
    } else if (const parsed_settings p = parse_settings(f.bytes); !p.ok) {
        s.problems.push_back("does not parse: " + fault_place(s.settings_file, p) + ": " +
                             p.message);
    } else {
        doc = p.doc;
        if (codex)
            for (std::string &line : codex_hooks_json_ignored(p.doc, p.had_bom))
                s.problems.push_back(std::move(line));
    }
    const std::wstring dir = parent_of(path);
    std::vector<std::string> switch_problems;
    codex_toml_source config{"", {}};
    if (codex) {
        config = codex_toml_from(dir + L"\\config.toml", s.problems);
        const std::wstring system_dir = program_data() + L"\\OpenAI\\Codex";
        const codex_toml_source system = codex_toml_from(system_dir + L"\\config.toml", s.problems);
        const codex_toml_source required =
            codex_toml_from(system_dir + L"\\requirements.toml", s.problems);
        switch_problems = codex_hooks_switched_off(config, system, required);
        settings_file t;
        if (read_settings(dir + L"\\config.toml", t).empty() && t.exists &&
            mentions_lumenbrook_hook(t.bytes))
            s.notes.push_back(shown(dir + L"\\config.toml") +
                              " names lumenbrook_hook too (older Lumenbrook entries): remove "
                              "those [[hooks.*]] tables by hand, or Codex runs them as well");
    } else {
        std::vector<settings_source> user;
        if (!doc.empty()) user.push_back({s.settings_file, doc});
        if (auto local = settings_from_file(dir + L"\\settings.local.json", s.notes))
            user.push_back(std::move(*local));
        switch_problems = claude_hooks_switched_off(user, read_claude_policy(s.notes));
    }

    registrations found = registrations_in(a, s.settings_file, doc, config.toml);
    s.events = std::move(found.events);
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        event_status &e = s.events[i];
        if (!e.registered) continue;
        e.program_present = is_file(widen(*e.program));
        if (e.program_present) try_start(a, e, found.handlers[i], bench);
    }
    s.notes.insert(s.notes.end(), found.notes.begin(), found.notes.end());
    s.problems.insert(s.problems.end(), switch_problems.begin(), switch_problems.end());
    add_event_problems(s);
    return s;
}

// ---- the event port ---------------------------------------------------------------------------

// Whether something accepts connections on 127.0.0.1:port within listen_probe_ms. The
// connection is closed at once; nothing is sent.
bool listening(uint16_t port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    bool yes = false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long non_blocking = 1;
    // A blocking connect has no bound: without non-blocking mode nothing is probed.
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
            yes = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval wait{0, static_cast<long>(listen_probe_ms * 1000)};
            if (select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable)) {
                int error = 0, size = sizeof error;
                yes = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                                 &size) == 0 &&
                      error == 0;
            }
        }
    }
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return yes;
}

// The app's event port as the hook sees it, and whether the app listens there.
std::string event_port_line() {
    const std::string variable = lumenbrook_hook::event_url_variable;
    const std::string url = narrow(env(lumenbrook_hook::event_url_variable));
    const uint16_t port = lumenbrook_hook::event_port_of(url.c_str());
    const std::string unset = lumenbrook_hook::event_url_fits(url.c_str())
                                  ? ""
                                  : "Event port: " + variable + " is " +
                                        std::to_string(lumenbrook_hook::event_url_capacity) +
                                        " bytes or longer, so the hook takes it as unset\n";
    if (port == 0) return "Event port: " + variable + "=" + url + " switches delivery off";
    const std::string where = "127.0.0.1:" + std::to_string(port);
    return unset +
           (listening(port)
                ? "Event port: something listens on " + where + " (no event was sent)"
                : "Event port: nothing listens on " + where + " (is the Lumenbrook app running?)");
}

void print(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// One line per folder that the present programs are started from, on who can change it
// (whoever can replace a program runs code as the user); none without a check to run.
std::vector<std::string> folder_lines(const std::vector<agent_status> &agents,
                                      const status_request &r) {
    std::vector<std::string> lines;
    if (!r.folder_problem) return lines;
    std::vector<std::wstring> folders;
    for (const agent_status &a : agents)
        for (const event_status &e : a.events)
            if (e.program_present && e.program) {
                const std::wstring f = parent_of(full_path(widen(*e.program)));
                if (std::find(folders.begin(), folders.end(), f) == folders.end())
                    folders.push_back(f);
            }
    for (const std::wstring &f : folders) {
        const std::string problem = r.folder_problem(f);
        lines.push_back(
            "Programs' folder " + shown(f) + ": " +
            (problem.empty() ? "only you, SYSTEM and the Administrators can change it" : problem));
    }
    return lines;
}

} // namespace

int status_command(const status_request &r) {
    std::vector<agent_status> agents;
    {
        start_bench bench; // its listener and data home go before anything is printed
        for (const auto &[a, path] : r.agents)
            agents.push_back(check_agent(a, path, bench));
    }
    const std::vector<std::string> folders = folder_lines(agents, r);
    const std::string port = event_port_line();
    if (r.json) {
        print(status_json(agents, folders, port));
    } else {
        print(status_text(agents));
        for (const std::string &line : folders)
            print(line + "\n");
        print(port + "\n");
    }
    return will_run(agents) ? 0 : 1;
}

} // namespace lumenbrook_setup
