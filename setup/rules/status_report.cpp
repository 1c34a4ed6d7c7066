#include "status_report.h"

#include "hooks_document.h"

namespace lumenbrook_setup {

std::vector<found_handler> handlers_in(const json &doc) {
    std::vector<found_handler> out;
    walk_lumenbrook_handlers(doc, [&out](const handler_place &h) {
        out.push_back({h.event, h.group, h.index, h.group_doc, h.handler, h.program});
    });
    return out;
}

std::vector<std::string> event_problems(agent who, const event_status &e) {
    std::vector<std::string> lines;
    if (!e.registered) {
        lines.push_back(e.event + " is not registered");
        return lines;
    }
    if (e.registrations > 1)
        lines.push_back(e.event + " is registered " + std::to_string(e.registrations) +
                        " times: each event then arrives as often");
    if (!e.program_present) {
        lines.push_back(e.event + ": the program " + e.command_program + " is not there");
        return lines;
    }
    if (e.starts == false)
        lines.push_back(e.event + ": the program does not start here: " +
                        e.start_error.value_or("no reason known"));
    if (who == agent::codex && e.trust) {
        if (*e.trust == codex_trust::untrusted)
            lines.push_back(e.event + ": Codex has not trusted this hook: start Codex, type " +
                            "/hooks and trust it");
        else if (*e.trust == codex_trust::changed)
            lines.push_back(e.event + ": the hook changed since Codex trusted it: start Codex, " +
                            "type /hooks and trust it again");
    }
    if (e.switched_off_here)
        lines.push_back(e.event + ": switched off in Codex's /hooks (enabled = false)");
    return lines;
}

void add_event_problems(agent_status &a) {
    for (const event_status &e : a.events)
        for (std::string &line : event_problems(a.who, e))
            a.problems.push_back(std::move(line));
}

bool will_run(const agent_status &a) {
    return a.problems.empty();
}

bool will_run(const std::vector<agent_status> &agents) {
    for (const agent_status &a : agents)
        if (!will_run(a)) return false;
    return true;
}

std::string agent_key(agent a) {
    return a == agent::codex ? "codex" : "claude_code";
}

std::string windows_path_of(std::string program) {
    if (program.size() > 7 && program.compare(0, 5, "/mnt/") == 0 && program[6] == '/' &&
        program[5] >= 'a' && program[5] <= 'z')
        program =
            std::string(1, static_cast<char>(program[5] - 'a' + 'A')) + ":" + program.substr(6);
    for (char &c : program)
        if (c == '/') c = '\\';
    return program;
}

namespace {

std::string event_line(const event_status &e) {
    std::string line =
        "  " + e.event + std::string(e.event.size() < 19 ? 19 - e.event.size() : 1, ' ');
    if (!e.registered) return line + "not registered";
    line += e.command_program;
    if (!e.program_present) return line + "  (missing)";
    if (e.starts == true) line += "  starts";
    if (e.starts == false) line += "  does not start";
    if (e.trust) line += ", " + std::string(trust_name(*e.trust));
    return line;
}

json nullable(const std::optional<std::string> &s) {
    return s ? json(*s) : json(nullptr);
}

} // namespace

std::string status_text(const std::vector<agent_status> &agents) {
    std::string out;
    for (const agent_status &a : agents) {
        out += std::string(agent_name(a.who)) + ": " + a.settings_file + "\n";
        for (const event_status &e : a.events)
            out += event_line(e) + "\n";
        for (const std::string &p : a.problems)
            out += "  problem: " + p + "\n";
        for (const std::string &n : a.notes)
            out += "  note: " + n + "\n";
        for (const std::string &c : a.cannot_see)
            out += "  cannot check: " + c + "\n";
        out += will_run(a) ? "  => its hooks will run\n" : "  => its hooks will NOT run\n";
    }
    return out;
}

std::string status_json(const std::vector<agent_status> &agents,
                        const std::vector<std::string> &programs_folders,
                        const std::string &event_port) {
    json list = json::array();
    for (const agent_status &a : agents) {
        json events = json::array();
        for (const event_status &e : a.events) {
            json o = json::object();
            o["event"] = e.event;
            o["registered"] = e.registered;
            o["program"] = nullable(e.program);
            o["program_present"] = e.program_present;
            o["starts"] = e.starts ? json(*e.starts) : json(nullptr);
            o["start_error"] = nullable(e.start_error);
            o["trust"] = e.trust ? json(std::string(trust_name(*e.trust))) : json(nullptr);
            o["trust_key"] = nullable(e.trust_key);
            o["trust_hash"] = nullable(e.trust_hash);
            o["registrations"] = e.registrations;
            events.push_back(std::move(o));
        }
        json o = json::object();
        o["agent"] = agent_key(a.who);
        o["settings_file"] = a.settings_file;
        o["will_run"] = will_run(a);
        o["problems"] = a.problems;
        o["cannot_see"] = a.cannot_see;
        o["notes"] = a.notes;
        o["events"] = std::move(events);
        list.push_back(std::move(o));
    }
    json doc = json::object();
    doc["will_run"] = will_run(agents);
    doc["agents"] = std::move(list);
    doc["programs_folders"] = programs_folders;
    doc["event_port"] = event_port;
    return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace lumenbrook_setup
