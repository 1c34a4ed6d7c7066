#include "codex_toml.h"

#include "ascii.h"

#include <toml++/toml.h>

namespace lumenbrook_setup {

namespace {

std::optional<bool> boolean_at(const toml::node_view<const toml::node> &n) {
    if (const auto *b = n.as_boolean()) return b->get();
    return std::nullopt;
}

} // namespace

bool mentions_lumenbrook_hook(std::string_view text) {
    return ascii_lower(text).find("lumenbrook_hook") != std::string::npos;
}

namespace {

// toml++ 3.3's is_non_ascii_horizontal_whitespace: its first-level table has no case for these
// blocks of 0x3FA code points, so it reaches TOML_UNREACHABLE for each of them.
bool tomlpp_cannot_take(unsigned c) {
    if (c <= 0xA0 || c >= 0xFEFF || c == 0x3000) return false;
    const unsigned block = (c - 0xA0) / 0x3FA;
    return block == 0 || block == 11 || block == 63;
}

} // namespace

std::string toml_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&text, i](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        const auto follows = [&b](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
        unsigned c = 0;
        std::size_t n = 1;
        if (b(0) >= 0xC2 && b(0) <= 0xDF && follows(1)) {
            c = (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
            n = 2;
        } else if ((b(0) & 0xF0) == 0xE0 && follows(1) && follows(2)) {
            c = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
            n = 3;
        }
        if (tomlpp_cannot_take(c))
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

codex_toml read_codex_toml(std::string_view text) {
    codex_toml out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string safe = toml_safe(text);
    toml::table doc;
    try {
        doc = toml::parse(safe);
    } catch (const toml::parse_error &e) {
        out.ok = false;
        out.error = std::to_string(e.source().begin.line) + ":" +
                    std::to_string(e.source().begin.column) + ": " + std::string(e.description());
        return out;
    }
    const toml::node_view<const toml::node> root{static_cast<const toml::node &>(doc)};
    out.hooks_feature = boolean_at(root["features"]["hooks"]);
    if (!out.hooks_feature) out.hooks_feature = boolean_at(root["features"]["codex_hooks"]);
    out.allow_managed_hooks_only = boolean_at(root["allow_managed_hooks_only"]);
    if (const toml::table *states = root["hooks"]["state"].as_table())
        for (const auto &[key, value] : *states) {
            const toml::table *t = value.as_table();
            if (!t) continue;
            codex_hook_state s;
            if (const auto *h = t->get_as<std::string>("trusted_hash")) s.trusted_hash = h->get();
            if (const auto *e = t->get_as<bool>("enabled")) s.enabled = e->get();
            // A key may spell its letters as \u escapes: mapped like the text itself.
            out.hook_states.emplace(toml_safe(key.str()), std::move(s));
        }
    return out;
}

} // namespace lumenbrook_setup
