// What status decides about one agent from its settings document, before anything is started:
// what status cannot see for it, and for each of its events whether it is registered (how
// often, with which program) and, for Codex, the trust Codex recorded for it. The Win32 side
// (lumenbrook_setup/status_command.cpp) reads the files, looks for the programs, starts them
// and adds those findings.
#ifndef LUMENBROOK_SETUP_AGENT_CHECK_H
#define LUMENBROOK_SETUP_AGENT_CHECK_H

#include "codex_toml.h"
#include "registration.h"
#include "status_report.h"

#include <string>
#include <vector>

namespace lumenbrook_setup {

// What may switch the agent's hooks off that status cannot check.
[[nodiscard]] std::vector<std::string> cannot_see(agent a);

struct registrations {
    std::vector<event_status> events; // each event of the agent, in the table's order
    std::vector<json> handlers;       // per event, its first Lumenbrook handler (null when none)
    std::vector<std::string> notes;   // a line per Lumenbrook handler on another event
};

// The events of `a` as `doc` registers them: the first Lumenbrook handler of an event decides
// its program (and for Codex its trust key, its hash, what `config` records for it and whether
// /hooks switched it off); every further one counts as another registration. `settings_file` is
// the document's path as Codex names it in its trust keys.
[[nodiscard]] registrations registrations_in(agent a, const std::string &settings_file,
                                             const json &doc, const codex_toml &config);

} // namespace lumenbrook_setup

#endif
