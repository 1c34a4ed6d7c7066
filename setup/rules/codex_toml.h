// What status needs from Codex's TOML files (config.toml in CODEX_HOME, the machine's
// config.toml and its managed requirements.toml): the hooks feature flag, the managed-only
// requirement and the trust Codex recorded for each hook. Read with toml++; never written.
#ifndef LUMENBROOK_SETUP_CODEX_TOML_H
#define LUMENBROOK_SETUP_CODEX_TOML_H

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumenbrook_setup {

// One [hooks.state."<key>"] table.
struct codex_hook_state {
    std::optional<std::string> trusted_hash; // "sha256:<hex>" when the user trusted it
    std::optional<bool> enabled;             // false: the user switched this hook off
};

struct codex_toml {
    bool ok = true;
    std::string error; // when not ok: "line:column: what is wrong"
    // [features] hooks (the deprecated alias codex_hooks counts when hooks is absent)
    std::optional<bool> hooks_feature;
    std::optional<bool> allow_managed_hooks_only; // requirements.toml, top level
    std::map<std::string, codex_hook_state> hook_states;
};

// The text as this reader takes it: toml++ 3.3 reaches an "unreachable" point (undefined
// behaviour) on some code points outside strings (U+00A1 to U+0499, U+2C8E to U+3087 but
// U+3000, U+FB26 to U+FEFE), so each is read as U+FFFD. The keys of hook_states (also those
// that spell such letters as \u escapes) and the keys looked up there go through the same
// change, so a path with such letters still finds its entry.
[[nodiscard]] std::string toml_safe(std::string_view text);

// An empty text reads as an empty file; a byte-order mark is skipped.
[[nodiscard]] codex_toml read_codex_toml(std::string_view text);

// Whether a config.toml names lumenbrook_hook (in any letter case): older ready files put
// Lumenbrook's Codex hooks there, and Codex runs those as well as hooks.json's.
[[nodiscard]] bool mentions_lumenbrook_hook(std::string_view text);

} // namespace lumenbrook_setup

#endif
