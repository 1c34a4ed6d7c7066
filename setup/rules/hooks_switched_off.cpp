/*
 * Explains, as lines for the user, why registered hooks would not run in Claude or Codex. For
 * Claude, effective_policy picks the managed settings that count, and last_flag reads a switch
 * from them and from the user's levels. For Codex, one function judges the hooks file itself and
 * another the feature switches of its TOML sources. An empty result means that none of the
 * conditions tested here was found.
 */
#include "hooks_switched_off.h"

namespace lumenbrook_setup {

namespace {

// The last source of `sources` that sets `key` to true or false, with the value.
struct found_flag {
    // Null when no source sets the key. It points into the searched vector, which must outlive
    // this result.
    const settings_source *source = nullptr;
    bool value = false;
};

found_flag last_flag(const std::vector<settings_source> &sources, const char *key) {
    found_flag f;
    for (const settings_source &s : sources)
        if (s.doc.is_object() && s.doc.contains(key) && s.doc[key].is_boolean()) {
            // A later source overwrites an earlier one, so true followed by false gives false.
            // Callers must therefore order sources from weakest to strongest. A value that is not
            // a boolean is skipped and leaves the earlier finding in place.
            f.source = &s;
            f.value = s.doc[key].get<bool>();
        }
    return f;
}

} // namespace

std::vector<settings_source> effective_policy(const claude_policy &p) {
    // The kinds of policy are not merged: the first one present is used alone, even if it lacks
    // the key being looked for.
    if (p.hklm) return {*p.hklm};
    if (!p.files.empty()) return p.files;
    if (p.hkcu) return {*p.hkcu};
    return {};
}

std::vector<std::string> claude_hooks_switched_off(const std::vector<settings_source> &user_levels,
                                                   const claude_policy &policy) {
    std::vector<std::string> lines;
    // Kept in a named local because the flags found below point into it.
    const std::vector<settings_source> managed = effective_policy(policy);
    if (const found_flag f = last_flag(managed, "disableAllHooks"); f.source && f.value)
        lines.push_back("\"disableAllHooks\": true in the managed settings " + f.source->where +
                        " switches every hook off");
    if (const found_flag f = last_flag(managed, "allowManagedHooksOnly"); f.source && f.value)
        lines.push_back("\"allowManagedHooksOnly\": true in the managed settings " +
                        f.source->where + " runs only managed hooks, not the user's");
    if (const found_flag f = last_flag(user_levels, "disableAllHooks"); f.source && f.value)
        lines.push_back("\"disableAllHooks\": true in " + f.source->where +
                        " switches the user's hooks off");
    return lines;
}

std::vector<std::string> codex_hooks_json_ignored(const json &doc, bool had_bom) {
    std::vector<std::string> lines;
    if (had_bom)
        lines.push_back("the file begins with a byte-order mark: Codex ignores all of it "
                        "(install writes it without one)");
    // Each foreign key gets its own line; a document that is not an object adds none.
    if (doc.is_object())
        for (const auto &[key, value] : doc.items())
            if (key != "hooks" && key != "description")
                lines.push_back("the file has the top-level key \"" + key +
                                "\": Codex takes only \"description\" and \"hooks\" and "
                                "ignores all of it");
    return lines;
}

std::vector<std::string> codex_hooks_switched_off(const codex_toml_source &user_config,
                                                  const codex_toml_source &system_config,
                                                  const codex_toml_source &requirements) {
    std::vector<std::string> lines;
    const std::optional<bool> pinned = requirements.toml.hooks_feature;
    // An unset optional does not equal false, so this holds only when the requirements set the
    // feature to false.
    if (pinned == false)
        lines.push_back("[features] hooks = false in the managed requirements " +
                        requirements.where + " switches every hook off");
    // A pinned value, even true, settles the matter, and the configs are not consulted. Otherwise
    // the user's value hides the system's: true there silences a false in the system config.
    if (!pinned) {
        if (user_config.toml.hooks_feature == false)
            lines.push_back("[features] hooks = false in " + user_config.where +
                            " switches every hook off");
        else if (!user_config.toml.hooks_feature && system_config.toml.hooks_feature == false)
            lines.push_back("[features] hooks = false in " + system_config.where +
                            " switches every hook off");
    }
    // Independent of the feature switch, so this line can appear beside one from above.
    if (requirements.toml.allow_managed_hooks_only == true)
        lines.push_back("allow_managed_hooks_only = true in the managed requirements " +
                        requirements.where + " runs only managed hooks, not the user's");
    return lines;
}

} // namespace lumenbrook_setup
