#include "options.h"

#include "file_steps.h"

namespace lumenbrook_setup {

bool parse_options(int argc, wchar_t **argv, options &o) {
    if (argc < 2) return false;
    o.command = narrow(argv[1]);
    if (o.command != "install" && o.command != "status" && o.command != "uninstall") return false;
    bool chosen = false; // an --agent was given: only the agents named count
    for (int i = 2; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--agent" && i + 1 < argc) {
            const std::wstring v = argv[++i];
            if (v != L"claude-code" && v != L"codex" && v != L"all") return false;
            if (!chosen) o.claude = o.codex = false;
            chosen = true;
            o.claude = o.claude || v != L"codex";
            o.codex = o.codex || v != L"claude-code";
        } else if (a == L"--dir" && i + 1 < argc && o.command != "status") {
            o.dir = argv[++i];
            if (o.dir.empty()) return false;
        } else if (a == L"--remove-data" && o.command == "uninstall") {
            o.remove_data = true;
        } else if ((a == L"--shell-form" || a == L"--exec-form") && o.command == "install") {
            const command_form f = a == L"--shell-form" ? command_form::shell : command_form::exec;
            if (o.claude_form && *o.claude_form != f) return false;
            o.claude_form = f;
        } else if (a == L"--json" && o.command == "status") {
            o.json = true;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<agent> selected_agents(const options &o) {
    std::vector<agent> agents;
    if (o.claude) agents.push_back(agent::claude_code);
    if (o.codex) agents.push_back(agent::codex);
    return agents;
}

} // namespace lumenbrook_setup
