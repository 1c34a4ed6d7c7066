#include "hooks_merge.h"

#include <algorithm>
#include <string_view>

namespace lumenbrook_setup {

namespace {

// The groups of an event that install must place its group among: a list of groups, each an
// object whose "hooks", when present, is a list. Install refuses any other shape of its own
// events rather than guess where its group would go; everywhere else such entries are skipped.
bool usable_event(const json &value) {
    const json *groups = groups_of(value);
    if (!groups) return false;
    for (const json &g : *groups)
        if (!g.is_object() || (g.contains("hooks") && !handlers_of(g))) return false;
    return true;
}

enum class group_kind {
    users,  // no Lumenbrook handler (an empty group, or an entry the walk skips, too)
    ours,   // Lumenbrook's handlers and nothing else
    shared, // Lumenbrook's handlers beside the user's
};

group_kind kind_of(const json &group) {
    const json *h = handlers_of(group);
    if (!h || h->empty()) return group_kind::users;
    const auto n = std::count_if(h->begin(), h->end(), is_lumenbrook_handler);
    if (n == 0) return group_kind::users;
    return static_cast<std::size_t>(n) == h->size() ? group_kind::ours : group_kind::shared;
}

// The group that holds a place without running anything.
json empty_group() {
    return json::object({{"hooks", json::array()}});
}

// Takes the Lumenbrook handlers out of one event's groups (all but the group at `keep`, when
// that is an index) without moving anything of the user's. Groups are looked at from the end,
// so a trailing run of Lumenbrook groups goes altogether.
void take_out(json &groups, const std::string &event, std::ptrdiff_t keep, change_report &r) {
    bool had = false, held = false;
    for (auto i = static_cast<std::ptrdiff_t>(groups.size()) - 1; i >= 0; --i) {
        json &g = groups[static_cast<std::size_t>(i)];
        switch (kind_of(g)) {
        case group_kind::users:
            break;
        case group_kind::ours:
            if (i == keep) break;
            had = true;
            if (static_cast<std::size_t>(i) + 1 == groups.size()) {
                groups.erase(static_cast<std::size_t>(i));
            } else {
                g = empty_group();
                held = true;
            }
            break;
        case group_kind::shared: {
            had = true;
            json &handlers = *handlers_of(g);
            json others = json::array();
            for (std::size_t j = 0; j < handlers.size(); ++j) {
                if (is_lumenbrook_handler(handlers[j])) continue;
                if (j != others.size())
                    r.moved.push_back({event, static_cast<std::size_t>(i), j, others.size()});
                others.push_back(std::move(handlers[j]));
            }
            handlers = std::move(others);
            break;
        }
        }
    }
    if (had) r.removed.push_back(event);
    if (held) r.held.push_back(event);
}

// Takes them out of every event but those in `kept`; events left without a group go.
void take_out_all(json &hooks, const std::vector<event_entry> &kept, change_report &r) {
    std::vector<std::string> emptied;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        const std::string &event = it.key();
        json *groups = groups_of(it.value());
        const bool registered = std::any_of(kept.begin(), kept.end(),
                                            [&](const event_entry &e) { return e.event == event; });
        if (registered || !groups) continue;
        const std::size_t before = r.removed.size();
        take_out(*groups, event, -1, r);
        if (r.removed.size() != before && groups->empty()) emptied.push_back(event);
    }
    for (const std::string &event : emptied)
        hooks.erase(event);
}

// Where our group goes in one event's list: the first group only Lumenbrook filled, else the
// first empty group, else the end.
std::size_t slot_for_ours(const json &groups) {
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (kind_of(groups[i]) == group_kind::ours) return i;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == empty_group()) return i;
    return groups.size();
}

// Checks the shape Lumenbrook edits: an object whose "hooks", when present, is an object.
std::string shape_error(const json &doc) {
    if (!doc.is_object()) return "the file does not hold a JSON object";
    const auto h = doc.find("hooks");
    if (h != doc.end() && !h->is_object()) return "\"hooks\" is not an object";
    return "";
}

} // namespace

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
    take_out_all(hooks, wanted, report);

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
        const std::size_t slot = slot_for_ours(groups);
        change_report taken;
        take_out(groups, e.event, static_cast<std::ptrdiff_t>(slot), taken);
        const bool had_ours = slot < groups.size() && kind_of(groups[slot]) == group_kind::ours;
        if (slot < groups.size())
            groups[slot] = group;
        else
            groups.push_back(group);
        report.moved.insert(report.moved.end(), taken.moved.begin(), taken.moved.end());
        report.held.insert(report.held.end(), taken.held.begin(), taken.held.end());
        if (groups == before)
            report.same.push_back(e.event);
        else if (had_ours || !taken.removed.empty())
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
    take_out_all(*h, {}, report);
    if (h->empty() && !report.removed.empty()) doc.erase("hooks");
    return report;
}

bool only_lumenbrook(const json &doc) {
    json rest = doc;
    return uninstall_from(rest).error.empty() && rest.empty() && rest != doc;
}

std::vector<registered_event> registered_in(const json &doc) {
    std::vector<registered_event> out;
    walk_lumenbrook_handlers(doc, [&out](const handler_place &h) {
        if (out.empty() || out.back().event != h.event) out.push_back({h.event, {}});
        out.back().programs.push_back(h.program);
    });
    return out;
}

} // namespace lumenbrook_setup
