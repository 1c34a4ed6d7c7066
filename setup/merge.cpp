#include "merge.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lumenbrook_setup {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool names_our_program(std::string_view word) {
    const std::size_t slash = word.find_last_of("/\\");
    const std::string base = lower(slash == std::string_view::npos ? word : word.substr(slash + 1));
    for (std::string_view name : {console_program, gui_program}) {
        if (base == name || base + ".exe" == name) return true;
    }
    return false;
}

// The words of a command text: split at blanks, quotes ("..." or '...') holding a word
// together, the way every shell involved reads a plain command.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool have = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    if (have) words.push_back(word);
    return words;
}

std::string our_word(const json &handler, const char *key) {
    const auto it = handler.find(key);
    if (it == handler.end() || !it->is_string()) return "";
    for (const std::string &w : words_of(it->get_ref<const std::string &>()))
        if (names_our_program(w)) return w;
    return "";
}

// The groups array of one event, when it has the shape agents read: an array of objects,
// each with a "hooks" array (or none).
bool usable_event(const json &groups) {
    if (!groups.is_array()) return false;
    for (const json &g : groups) {
        if (!g.is_object()) return false;
        const auto h = g.find("hooks");
        if (h != g.end() && !h->is_array()) return false;
    }
    return true;
}

struct removal {
    bool had_ours = false;    // the event held at least one Lumenbrook handler
    std::ptrdiff_t slot = -1; // index of the first group that only Lumenbrook filled, if any
};

// Takes the Lumenbrook handlers out of one event's groups; drops the groups that held nothing
// else. Groups without a "hooks" array are left as they are.
removal remove_ours(json &groups) {
    removal r;
    json kept = json::array();
    for (json &g : groups) {
        const auto h = g.find("hooks");
        if (h == g.end()) {
            kept.push_back(std::move(g));
            continue;
        }
        if (std::none_of(h->begin(), h->end(), is_lumenbrook_handler)) {
            kept.push_back(std::move(g));
            continue;
        }
        json others = json::array();
        for (json &handler : *h)
            if (!is_lumenbrook_handler(handler)) others.push_back(std::move(handler));
        r.had_ours = true;
        if (others.empty()) {
            if (r.slot < 0) r.slot = static_cast<std::ptrdiff_t>(kept.size());
            continue;
        }
        *h = std::move(others);
        kept.push_back(std::move(g));
    }
    groups = std::move(kept);
    return r;
}

// Checks the shape Lumenbrook edits: an object whose "hooks", when present, is an object.
std::string shape_error(const json &doc) {
    if (!doc.is_object()) return "the file does not hold a JSON object";
    const auto h = doc.find("hooks");
    if (h != doc.end() && !h->is_object()) return "\"hooks\" is not an object";
    return "";
}

} // namespace

bool is_lumenbrook_handler(const json &handler) {
    return !program_of(handler).empty();
}

std::string program_of(const json &handler) {
    if (!handler.is_object()) return "";
    const auto args = handler.find("args");
    if (args != handler.end()) { // exec form: "command" is the program itself
        const auto cmd = handler.find("command");
        if (cmd != handler.end() && cmd->is_string() &&
            names_our_program(cmd->get_ref<const std::string &>()))
            return cmd->get<std::string>();
    }
    std::string w = our_word(handler, "command");
    return w.empty() ? our_word(handler, "commandWindows") : w;
}

change_report install_into(json &doc, const target &t) {
    change_report report;
    if (report.error = shape_error(doc); !report.error.empty()) return report;
    const std::vector<event_entry> wanted = events_of(t.who);
    json &hooks = doc["hooks"]; // adds {} at the end when missing
    if (hooks.is_null()) hooks = json::object();

    for (const event_entry &e : wanted) {
        const auto it = hooks.find(e.event);
        if (it != hooks.end() && !usable_event(*it)) {
            report.error = "the hooks of " + e.event + " are not a list of groups";
            return report;
        }
    }
    // Lumenbrook handlers on events that are no longer registered go first.
    std::vector<std::string> emptied;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        const std::string &event = it.key();
        json &groups = it.value();
        const bool ours = std::any_of(wanted.begin(), wanted.end(),
                                      [&](const event_entry &e) { return e.event == event; });
        if (ours || !usable_event(groups)) continue;
        if (remove_ours(groups).had_ours) {
            report.removed.push_back(event);
            if (groups.empty()) emptied.push_back(event);
        }
    }
    for (const std::string &event : emptied)
        hooks.erase(event);

    for (const event_entry &e : wanted) {
        const json group = group_for(t, e);
        const auto it = hooks.find(e.event);
        if (it == hooks.end()) {
            hooks[e.event] = json::array({group});
            report.added.push_back(e.event);
            continue;
        }
        json &groups = *it;
        const json before = groups;
        const removal r = remove_ours(groups);
        const auto at = r.slot >= 0 ? groups.begin() + r.slot : groups.end();
        groups.insert(at, group);
        if (groups == before)
            report.same.push_back(e.event);
        else if (r.had_ours)
            report.replaced.push_back(e.event);
        else
            report.added.push_back(e.event);
    }
    return report;
}

change_report uninstall_from(json &doc) {
    change_report report;
    if (report.error = shape_error(doc); !report.error.empty()) return report;
    const auto h = doc.find("hooks");
    if (h == doc.end()) return report;
    json &hooks = *h;
    std::vector<std::string> emptied;
    for (auto &[event, groups] : hooks.items()) {
        if (!usable_event(groups)) continue;
        if (remove_ours(groups).had_ours) {
            report.removed.push_back(event);
            if (groups.empty()) emptied.push_back(event);
        }
    }
    for (const std::string &event : emptied)
        hooks.erase(event);
    if (hooks.empty() && !report.removed.empty()) doc.erase("hooks");
    return report;
}

bool only_lumenbrook(const json &doc) {
    json rest = doc;
    return uninstall_from(rest).error.empty() && rest.empty() && rest != doc;
}

std::vector<registered_event> registered_in(const json &doc) {
    std::vector<registered_event> out;
    if (!shape_error(doc).empty()) return out;
    const auto h = doc.find("hooks");
    if (h == doc.end()) return out;
    for (const auto &[event, groups] : h->items()) {
        if (!usable_event(groups)) continue;
        registered_event r{event, {}};
        for (const json &g : groups) {
            const auto hs = g.find("hooks");
            if (hs == g.end()) continue;
            for (const json &handler : *hs) {
                std::string p = program_of(handler);
                if (!p.empty()) r.programs.push_back(std::move(p));
            }
        }
        if (!r.programs.empty()) out.push_back(std::move(r));
    }
    return out;
}

} // namespace lumenbrook_setup
