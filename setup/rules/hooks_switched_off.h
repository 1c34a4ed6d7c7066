// The settings that keep an agent from running the hooks of the user's own settings file
// (where Lumenbrook's are), as pure rules over what was read. Each rule gives one line per
// setting that switches them off, naming where it was found; no lines: nothing switches
// them off (that status can see).
#ifndef LUMENBROOK_SETUP_HOOKS_SWITCHED_OFF_H
#define LUMENBROOK_SETUP_HOOKS_SWITCHED_OFF_H

#include "codex_toml.h"
#include "registration.h"

#include <optional>
#include <string>
#include <vector>

namespace lumenbrook_setup {

// One settings document and where it came from ("C:\...\settings.json", "HKLM\...\Settings").
struct settings_source {
    std::string where;
    json doc; // an object; what does not parse is reported by the caller and left out
};

// Claude Code's managed ("policy") settings. The first of these that exists is the policy and
// the others are ignored: the HKLM registry value, then the managed files
// (managed-settings.json and then managed-settings.d\*.json in name order, later files
// overriding earlier ones), then the HKCU registry value.
struct claude_policy {
    std::optional<settings_source> hklm;
    std::vector<settings_source> files;
    std::optional<settings_source> hkcu;
};

// The documents that form the policy (empty when there is none).
[[nodiscard]] std::vector<settings_source> effective_policy(const claude_policy &p);

// Claude Code: "disableAllHooks": true in the policy switches every hook off;
// "allowManagedHooksOnly": true in the policy runs only the policy's own hooks; and
// "disableAllHooks" in the user's settings, where the later of `user_levels` (settings.json,
// then settings.local.json) overrides the earlier, runs only managed hooks. Keys that are not
// true/false are ignored, as Claude Code's schema rejects them.
[[nodiscard]] std::vector<std::string>
claude_hooks_switched_off(const std::vector<settings_source> &user_levels,
                          const claude_policy &policy);

// Codex ignores a whole hooks.json (its user's hooks too) that begins with a byte-order mark
// or has a top-level key other than "description" and "hooks": a line for each such fault.
[[nodiscard]] std::vector<std::string> codex_hooks_json_ignored(const json &doc, bool had_bom);

// One Codex TOML file and where it came from.
struct codex_toml_source {
    std::string where;
    codex_toml toml;
};

// Codex: [features] hooks in the managed requirements pins the flag (false: every hook off;
// true: on, whatever the user set); otherwise the user's config.toml and then the machine's
// config.toml decide (on when neither sets it). allow_managed_hooks_only = true in the
// requirements ignores every hook but the managed ones.
[[nodiscard]] std::vector<std::string>
codex_hooks_switched_off(const codex_toml_source &user_config,
                         const codex_toml_source &system_config,
                         const codex_toml_source &requirements);

} // namespace lumenbrook_setup

#endif
