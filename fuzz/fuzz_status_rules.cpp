// lumenbrook_setup status's rules on any text: Codex's TOML reads or gives a message with a
// place; every Lumenbrook handler of a settings document gets a trust key and hash, a start
// plan or none; the report of them renders as JSON that reads back. An escaping exception is
// a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_input.h"
#include "codex_toml.h"
#include "codex_trust.h"
#include "settings_text.h"
#include "status_report.h"
#include "start_check.h"

using namespace lumenbrook_setup;
using fuzz_input::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const codex_toml t = read_codex_toml(text);
    require(t.ok != !t.error.empty());
    const parsed_settings parsed = parse_settings(text);
    if (!parsed.ok) return 0;
    agent_status a;
    a.who = agent::codex;
    for (const found_handler &h : handlers_in(parsed.doc)) {
        event_status e;
        e.event = h.event;
        e.registered = true;
        e.command_program = h.program;
        e.program = windows_path_of(h.program);
        e.trust_key = trust_key("C:\\h.json", h.event, h.group, h.index);
        e.trust_hash = trust_hash(h.event, h.group_doc, h.handler_doc);
        require(e.trust_hash->size() == 7 + 64);
        e.trust = trust_of(t, *e.trust_key, *e.trust_hash);
        if (const auto plan = plan_start(h.handler_doc))
            require(!command_line(*plan, "cmd.exe").empty());
        a.events.push_back(std::move(e));
    }
    add_event_problems(a);
    const json back = json::parse(status_json({a}, {}, "x"));
    require(back["agents"][0]["events"].size() == a.events.size());
    return 0;
}
