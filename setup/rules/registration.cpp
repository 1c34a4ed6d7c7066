#include "registration.h"

#include "event_format.h"

#include <algorithm>
#include <span>

namespace lumenbrook_setup {

namespace {

// Codex caps SessionEnd and Interrupt hooks at 3 s (and warns at every start about more); the
// others get a little more room for a cold start. Codex's trust hashes each value.
int seconds_of(lumenbrook_hook::timeout_class c) {
    return c == lumenbrook_hook::timeout_class::capped ? 3 : 5;
}

const char *class_name(lumenbrook_hook::timeout_class c) {
    return c == lumenbrook_hook::timeout_class::capped ? "capped" : "usual";
}

std::span<const lumenbrook_hook::event_row> rows_of(agent a) {
    if (a == agent::codex) return lumenbrook_hook::codex::map;
    return lumenbrook_hook::claude_code::map;
}

const char *source_of(agent a) {
    return a == agent::codex ? lumenbrook_hook::codex::source
                             : lumenbrook_hook::claude_code::source;
}

bool plain_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '\\' || c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
}

// The characters above ASCII that a shell reads as other than themselves. PowerShell takes
// U+2013-U+2015 as its dash (a word starting with one is a parameter), U+2018-U+201E as its
// quotes, and every Unicode space and line separator (and NEL) as a blank between words; the C1
// controls are no text at all. U+FFFD stands for a character the path lost on its way to UTF-8
// (a lone surrogate), so the text would name another file.
bool special_above_ascii(char32_t c) {
    return (c >= 0x80 && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           (c >= 0x2013 && c <= 0x2015) || (c >= 0x2018 && c <= 0x201E) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFFFD;
}

// The code point that starts `text` at `at` (advancing `at`), or nothing for bytes that are not
// well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> next_code_point(std::string_view text, size_t &at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t extra = 0;
    if (lead >= 0xC2 && lead < 0xE0)
        extra = 1;
    else if (lead >= 0xE0 && lead < 0xF0)
        extra = 2;
    else if (lead >= 0xF0 && lead < 0xF5)
        extra = 3;
    else if (lead >= 0x80)
        return std::nullopt; // a continuation byte, or a lead byte no code point has
    if (text.size() - at <= extra) return std::nullopt;
    char32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3Fu);
    }
    at += extra + 1;
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

std::string with_separator(std::string_view path, char slash) {
    std::string out(path);
    for (char &c : out)
        if (c == '/' || c == '\\') c = slash;
    while (out.size() > 1 && out.back() == slash)
        out.pop_back();
    return out;
}

} // namespace

std::vector<event_entry> events_of(agent a) {
    std::vector<event_entry> out;
    for (const lumenbrook_hook::event_row &row : rows_of(a))
        out.push_back({row.name, row.matcher, seconds_of(row.timeout)});
    return out;
}

std::vector<std::string> event_kinds() {
    std::vector<std::string> kinds;
    for (agent a : {agent::claude_code, agent::codex})
        for (const lumenbrook_hook::event_row &row : rows_of(a))
            if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end())
                kinds.push_back(row.kind);
    return kinds;
}

json events_document() {
    json agents = json::object();
    for (agent a : {agent::claude_code, agent::codex}) {
        json events = json::object();
        for (const lumenbrook_hook::event_row &row : rows_of(a))
            events[row.name] = {{"kind", row.kind},
                                {"matcher", row.matcher},
                                {"timeout", seconds_of(row.timeout)},
                                {"timeout_class", class_name(row.timeout)}};
        agents[source_of(a)] = std::move(events);
    }
    json doc = json::object();
    doc["generated"] = "by lumenbrook_integrations from the hook's event table "
                       "(hook/event_format.h); rewrite: cmake --build --preset native --target "
                       "integrations";
    doc["kinds"] = event_kinds();
    doc["sources"] = json::array({source_of(agent::claude_code), source_of(agent::codex)});
    doc["agents"] = std::move(agents);
    return doc;
}

std::string_view agent_name(agent a) {
    switch (a) {
    case agent::claude_code:
        return "Claude Code";
    case agent::codex:
        return "Codex";
    }
    return "";
}

json handler_for(const target &t, const event_entry &e) {
    json h = json::object();
    h["type"] = "command";
    const std::string words = t.who == agent::codex ? "codex " + e.event : e.event;
    switch (t.form) {
    case command_form::exec:
        h["command"] = t.program;
        h["args"] =
            t.who == agent::codex ? json::array({"codex", e.event}) : json::array({e.event});
        break;
    case command_form::shell:
        h["command"] = t.program + " " + words;
        break;
    }
    h["timeout"] = e.timeout_s;
    return h;
}

json group_for(const target &t, const event_entry &e) {
    json g = json::object();
    if (!e.matcher.empty()) g["matcher"] = e.matcher;
    g["hooks"] = json::array({handler_for(t, e)});
    return g;
}

json document_for(const target &t) {
    json hooks = json::object();
    for (const event_entry &e : events_of(t.who))
        hooks[e.event] = json::array({group_for(t, e)});
    json doc = json::object();
    doc["hooks"] = std::move(hooks);
    return doc;
}

bool plain_for_shells(std::string_view text) {
    if (text.empty()) return false;
    bool word_start = true;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == ' ') {
            word_start = true;
            ++at;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!plain_ascii(c) || (word_start && (c == '-' || c == '~'))) return false;
            ++at;
        } else {
            const std::optional<char32_t> u = next_code_point(text, at);
            if (!u || special_above_ascii(*u)) return false;
        }
        word_start = false;
    }
    return true;
}

std::optional<std::string> plain_program_path(std::string_view folder,
                                              std::string_view short_folder,
                                              std::string_view program, char slash) {
    for (std::string_view candidate : {folder, short_folder}) {
        if (candidate.empty()) continue;
        std::string path = with_separator(candidate, slash) + slash + std::string(program);
        if (plain_for_shells(path) && path.find(' ') == std::string::npos) return path;
    }
    return std::nullopt;
}

} // namespace lumenbrook_setup
