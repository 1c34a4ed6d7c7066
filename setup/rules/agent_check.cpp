#include "agent_check.h"

#include "codex_trust.h"

#include <algorithm>

namespace lumenbrook_setup {

std::vector<std::string> cannot_see(agent a) {
    if (a == agent::codex)
        return {"a project's .codex\\config.toml and .codex\\hooks.json (they depend on the "
                "folder Codex runs in)",
                "requirements managed from the cloud (ChatGPT Business and Enterprise)"};
    return {"a project's .claude\\settings.json and .claude\\settings.local.json (they depend on "
            "the folder Claude Code runs in)",
            "managed settings from the claude.ai admin console",
            "whether the folder's workspace trust was accepted (interactive sessions run no "
            "settings-file hook before)"};
}

registrations registrations_in(agent a, const std::string &settings_file, const json &doc,
                               const codex_toml &config) {
    registrations r;
    for (const event_entry &e : events_of(a)) {
        r.events.emplace_back();
        r.events.back().event = e.event;
        r.handlers.emplace_back(nullptr);
    }
    const std::vector<found_handler> found = handlers_in(doc);
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        event_status &e = r.events[i];
        const found_handler *first = nullptr;
        for (const found_handler &h : found)
            if (h.event == e.event) {
                ++e.registrations;
                if (!first) first = &h;
            }
        if (!first) continue;
        e.registered = true;
        e.command_program = first->program;
        e.program = windows_path_of(first->program);
        r.handlers[i] = first->handler_doc;
        if (a == agent::codex) {
            e.trust_key = trust_key(settings_file, e.event, first->group, first->index);
            e.trust_hash = trust_hash(e.event, first->group_doc, first->handler_doc);
            e.trust = trust_of(config, *e.trust_key, *e.trust_hash);
            const auto st = config.hook_states.find(toml_safe(*e.trust_key));
            e.switched_off_here = st != config.hook_states.end() && st->second.enabled == false;
        }
    }
    for (const found_handler &h : found)
        if (std::none_of(r.events.begin(), r.events.end(),
                         [&h](const event_status &e) { return e.event == h.event; }))
            r.notes.push_back("also on " + h.event +
                              " (not an event Lumenbrook uses): " + h.program);
    return r;
}

} // namespace lumenbrook_setup
