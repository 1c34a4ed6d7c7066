// Codex's trust of one hook handler, computed as Codex computes it. Codex records a trusted
// handler in config.toml as
//   [hooks.state."<hooks.json path>:<event in snake case>:<group index>:<handler index>"]
//   trusted_hash = "sha256:<lowercase hex>"
// where the hash is SHA-256 of the compact JSON, keys sorted at every level, of
//   {"event_name": <snake event>, "hooks": [{"async", "command", "timeout", "type"}]}
// plus "matcher" when the group has one and "statusMessage" when the handler has one. A handler
// whose command, timeout or position changes is therefore new to Codex, and Codex skips it until
// the user trusts it again.
#ifndef LUMENBROOK_SETUP_CODEX_TRUST_H
#define LUMENBROOK_SETUP_CODEX_TRUST_H

#include "codex_toml.h"
#include "registration.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenbrook_setup {

inline constexpr int codex_default_timeout_s = 600; // a handler without "timeout"

// "SessionStart" -> "session_start", "UserPromptSubmit" -> "user_prompt_submit".
[[nodiscard]] std::string snake_case_event(std::string_view event);

[[nodiscard]] std::string trust_key(std::string_view hooks_json_path, std::string_view event,
                                    std::size_t group, std::size_t handler);

// The hash Codex stores for `handler` of `group` (as read from hooks.json) under `event`.
[[nodiscard]] std::string trust_hash(std::string_view event, const json &group,
                                     const json &handler);

enum class codex_trust {
    trusted,   // an entry under the key with the same hash
    untrusted, // no entry under the key (or one without a hash): never trusted here
    changed,   // an entry under the key with another hash: trusted before it changed
};

[[nodiscard]] codex_trust trust_of(const codex_toml &config, const std::string &key,
                                   const std::string &hash);
[[nodiscard]] std::string_view trust_name(codex_trust t);

} // namespace lumenbrook_setup

#endif
