/*
 * Computes the key and hash by which Codex trusts a hook handler and compares them with what its
 * config holds. The key and the hashed text both take the event through snake_case_event, so they
 * spell it alike. trust_of needs both results: the key finds the entry, the hash then tells
 * trusted from changed. Since exact bytes are hashed, another default, key order or number format
 * gives another hash.
 */
#include "codex_trust.h"

#include "sha256.h"

namespace lumenbrook_setup {

std::string snake_case_event(std::string_view event) {
    std::string out;
    for (char c : event) {
        if (c >= 'A' && c <= 'Z') {
            // Nothing goes before the first character, and each later capital gets its own
            // underscore: "ABTest" becomes "a_b_test".
            if (!out.empty()) out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::string trust_key(std::string_view hooks_json_path, std::string_view event, std::size_t group,
                      std::size_t handler) {
    return std::string(hooks_json_path) + ":" + snake_case_event(event) + ":" +
           std::to_string(group) + ":" + std::to_string(handler);
}

namespace {

// A value as Codex reads it back: a whole number written as 5.0 or 5E0 is the integer 5.
nlohmann::json plain_value(const json &v) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast, because converting NaN or a double too large for
        // long long is undefined. Up to 9.0e15 a double holds whole numbers exactly. 2.5 casts to
        // 2, differs, and stays a float.
        if (d >= 0 && d <= 9.0e15 && d == static_cast<double>(static_cast<long long>(d)))
            return static_cast<long long>(d);
    }
    return nlohmann::json::parse(v.dump());
}

template <typename T> nlohmann::json field_or(const json &o, const char *name, T fallback) {
    // A field that is present but null stays null; the fallback is for a missing one.
    if (o.is_object() && o.contains(name)) return plain_value(o[name]);
    return fallback;
}

} // namespace

std::string trust_hash(std::string_view event, const json &group, const json &handler) {
    nlohmann::json h = nlohmann::json::object(); // std::map underneath: keys sorted
    h["async"] = field_or(handler, "async", false);
    h["command"] = field_or(handler, "command", "");
    h["timeout"] = field_or(handler, "timeout", codex_default_timeout_s);
    h["type"] = field_or(handler, "type", "command");
    if (handler.is_object() && handler.contains("statusMessage"))
        h["statusMessage"] = plain_value(handler["statusMessage"]);
    nlohmann::json doc = nlohmann::json::object();
    doc["event_name"] = snake_case_event(event);
    // The handler stands alone in the list, so its neighbours in the group do not affect its hash.
    doc["hooks"] = nlohmann::json::array({h});
    if (group.is_object() && group.contains("matcher"))
        doc["matcher"] = plain_value(group["matcher"]);
    const std::string text = doc.dump();

    lumenbrook_hook::sha256_ctx ctx;
    lumenbrook_hook::sha256_init(&ctx);
    lumenbrook_hook::sha256_update(&ctx, text.data(), text.size());
    unsigned char digest[lumenbrook_hook::sha256_digest_size];
    lumenbrook_hook::sha256_final(&ctx, digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "sha256:";
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

codex_trust trust_of(const codex_toml &config, const std::string &key, const std::string &hash) {
    const auto it = config.hook_states.find(toml_safe(key));
    // An entry without a hash must be caught here, before the optional is dereferenced below.
    if (it == config.hook_states.end() || !it->second.trusted_hash) return codex_trust::untrusted;
    return *it->second.trusted_hash == hash ? codex_trust::trusted : codex_trust::changed;
}

std::string_view trust_name(codex_trust t) {
    switch (t) {
    case codex_trust::trusted:
        return "trusted";
    case codex_trust::untrusted:
        return "untrusted";
    case codex_trust::changed:
        return "changed";
    }
    return "";
}

} // namespace lumenbrook_setup
