#include "registration.h"

#include "event_format.h"

namespace lumenbrook_setup {

namespace {

// Codex caps SessionEnd and Interrupt hooks at 3 s (and warns at every start about more); the
// others get a little more room for a cold start. Claude Code gives its SessionEnd hooks one
// shared budget that grows to the largest timeout asked for, so that one stays short as well.
constexpr int short_timeout_s = 3;
constexpr int timeout_s = 5;

bool tool_event(std::string_view event) {
    return event == "PostToolUse" || event == "PostToolUseFailure";
}

bool capped_event(std::string_view event) {
    return event == "SessionEnd" || event == "Interrupt";
}

template <typename Map> std::vector<event_entry> entries_of(const Map &map) {
    std::vector<event_entry> out;
    for (const auto &row : map) {
        const std::string_view name = row.name;
        out.push_back({std::string(name), tool_event(name) ? "*" : "",
                       capped_event(name) ? short_timeout_s : timeout_s});
    }
    return out;
}

bool plain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '\\' || c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
}

std::string with_separator(std::string_view path, char slash) {
    std::string out(path);
    for (char &c : out)
        if (c == '/' || c == '\\') c = slash;
    while (out.size() > 1 && out.back() == slash)
        out.pop_back();
    return out;
}

} // namespace

std::vector<event_entry> events_of(agent a) {
    switch (a) {
    case agent::claude_code:
        return entries_of(lumenbrook_hook::claude_code::map);
    case agent::codex:
        return entries_of(lumenbrook_hook::codex::map);
    }
    return {};
}

std::string_view agent_name(agent a) {
    switch (a) {
    case agent::claude_code:
        return "Claude Code";
    case agent::codex:
        return "Codex";
    }
    return "";
}

json handler_for(const target &t, const event_entry &e) {
    json h = json::object();
    h["type"] = "command";
    const std::string words = t.who == agent::codex ? "codex " + e.event : e.event;
    switch (t.form) {
    case command_form::exec:
        h["command"] = t.program;
        h["args"] =
            t.who == agent::codex ? json::array({"codex", e.event}) : json::array({e.event});
        break;
    case command_form::shell:
        h["command"] = t.program + " " + words;
        break;
    }
    h["timeout"] = e.timeout_s;
    return h;
}

json group_for(const target &t, const event_entry &e) {
    json g = json::object();
    if (!e.matcher.empty()) g["matcher"] = e.matcher;
    g["hooks"] = json::array({handler_for(t, e)});
    return g;
}

json document_for(const target &t) {
    json hooks = json::object();
    for (const event_entry &e : events_of(t.who))
        hooks[e.event] = json::array({group_for(t, e)});
    json doc = json::object();
    doc["hooks"] = std::move(hooks);
    return doc;
}

bool plain_for_shells(std::string_view text) {
    if (text.empty()) return false;
    bool word_start = true;
    for (char c : text) {
        if (c == ' ') {
            word_start = true;
            continue;
        }
        if (!plain_char(c) || (word_start && (c == '-' || c == '~'))) return false;
        word_start = false;
    }
    return true;
}

std::optional<std::string> plain_program_path(std::string_view folder,
                                              std::string_view short_folder,
                                              std::string_view program, char slash) {
    for (std::string_view candidate : {folder, short_folder}) {
        if (candidate.empty()) continue;
        std::string path = with_separator(candidate, slash) + slash + std::string(program);
        if (plain_for_shells(path) && path.find(' ') == std::string::npos) return path;
    }
    return std::nullopt;
}

} // namespace lumenbrook_setup
