// The settings that switch the agents' hooks off, on any files: the input's first byte says
// which of Claude Code's settings sources exist, the rest is cut at each 0x1E byte into their
// texts, then Codex's three TOML files and a hooks.json. The lines given are checked against a
// plain model written from the agents' rules (the first policy source that exists is the
// policy; of several files the last that sets a key decides; a pin in Codex's requirements
// decides over the user's config, which decides over the machine's). An escaping exception is a
// crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "hooks_switched_off.h"
#include "settings_text.h"

namespace {

using namespace lumenbrook_setup;
using fuzz_input::require;

// The next text of the input, up to the next 0x1E; "" once the input is used up.
std::string_view next_part(std::string_view &rest) {
    const size_t cut = rest.find('\x1E');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
}

// A source named "S<n>", so that a line shows which one it names; none when its text does not
// parse (the caller reports that and leaves it out).
std::optional<settings_source> source(std::string_view &rest, int &n) {
    const parsed_settings p = parse_settings(next_part(rest));
    const std::string where = "S" + std::to_string(n++);
    if (!p.ok) return std::nullopt;
    return settings_source{where, p.doc};
}

// Of `docs`, read from last to first, the first that holds `key` as true or false: its name when
// that is true, else "".
std::string deciding_true(const std::vector<settings_source> &docs, const char *key) {
    for (size_t i = docs.size(); i-- > 0;) {
        const json &d = docs[i].doc;
        if (!d.is_object()) continue;
        const auto it = d.find(key);
        if (it != d.end() && it->is_boolean()) return it->get<bool>() ? docs[i].where : "";
    }
    return "";
}

// Each line names its source between blanks, in the order the model gives.
void require_lines(const std::vector<std::string> &lines, const std::vector<std::string> &where) {
    require(lines.size() == where.size());
    for (size_t i = 0; i < lines.size(); ++i)
        require(lines[i].find(" " + where[i] + " ") != std::string::npos);
}

void claude(uint8_t layout, std::string_view &rest) {
    int n = 0;
    claude_policy policy;
    std::vector<settings_source> user;
    if (layout & 1) policy.hklm = source(rest, n);
    for (int i = 0; i < ((layout >> 1) & 3); ++i)
        if (auto s = source(rest, n)) policy.files.push_back(*s);
    if (layout & 8) policy.hkcu = source(rest, n);
    for (int i = 0; i < ((layout >> 4) & 3); ++i)
        if (auto s = source(rest, n)) user.push_back(*s);

    std::vector<settings_source> managed;
    if (policy.hklm)
        managed = {*policy.hklm};
    else if (!policy.files.empty())
        managed = policy.files;
    else if (policy.hkcu)
        managed = {*policy.hkcu};
    std::vector<std::string> want;
    for (const std::string &w :
         {deciding_true(managed, "disableAllHooks"),
          deciding_true(managed, "allowManagedHooksOnly"), deciding_true(user, "disableAllHooks")})
        if (!w.empty()) want.push_back(w);
    require_lines(claude_hooks_switched_off(user, policy), want);
}

void codex(std::string_view &rest) {
    const codex_toml_source user{"user", read_codex_toml(next_part(rest))};
    const codex_toml_source system{"system", read_codex_toml(next_part(rest))};
    const codex_toml_source required{"required", read_codex_toml(next_part(rest))};
    std::vector<std::string> want;
    const std::optional<bool> pin = required.toml.hooks_feature;
    if (pin.has_value()) {
        if (!*pin) want.push_back("required");
    } else if (user.toml.hooks_feature.has_value()) {
        if (!*user.toml.hooks_feature) want.push_back("user");
    } else if (system.toml.hooks_feature.has_value() && !*system.toml.hooks_feature) {
        want.push_back("system");
    }
    if (required.toml.allow_managed_hooks_only.value_or(false)) want.push_back("required");
    require_lines(codex_hooks_switched_off(user, system, required), want);

    const parsed_settings hooks = parse_settings(next_part(rest));
    if (!hooks.ok) return;
    size_t foreign = 0;
    if (hooks.doc.is_object())
        for (const auto &item : hooks.doc.items())
            foreign += item.key() != "hooks" && item.key() != "description";
    require(codex_hooks_json_ignored(hooks.doc, hooks.had_bom).size() ==
            foreign + (hooks.had_bom ? 1 : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    claude(data[0], rest);
    codex(rest);
    return 0;
}
