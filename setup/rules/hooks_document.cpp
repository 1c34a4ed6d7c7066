/*
 * Recognises Lumenbrook's handlers in a hooks document and visits each with its position.
 * program_of is the one test of ownership: it finds our program in the handler's command, and
 * is_lumenbrook_handler only asks whether that result is non-empty. groups_of and handlers_of
 * return pointers into the document, or null for another shape, which the walk takes as a sign to
 * skip.
 */
#include "hooks_document.h"

#include "ascii.h"

#include <string_view>
#include <vector>

namespace lumenbrook_setup {

namespace {

bool names_our_program(std::string_view word) {
    const std::size_t slash = word.find_last_of("/\\");
    const std::string base =
        ascii_lower(slash == std::string_view::npos ? word : word.substr(slash + 1));
    for (std::string_view name : {console_program, gui_program}) {
        // The extension may be left out: a base of "lumenbrook_hook" matches once ".exe" is added.
        if (base == name || base + ".exe" == name) return true;
    }
    return false;
}

// The words of a command text: split at blanks, quotes ("..." or '...') holding a word
// together, the way every shell involved reads a plain command.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool have = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            // An opening quote does not end the word, so "C:\a b"\x.exe is the single word C:\a
            // b\x.exe. Setting have makes even an empty pair of quotes count as a word.
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    // Takes the last word, which no blank follows, and also the rest of a text whose quote is
    // never closed.
    if (have) words.push_back(word);
    return words;
}

std::string our_word(const json &handler, const char *key) {
    const auto it = handler.find(key);
    if (it == handler.end() || !it->is_string()) return "";
    // Every word is tried, not just the first, so a program started through a wrapper command is
    // found too.
    for (const std::string &w : words_of(it->get_ref<const std::string &>()))
        if (names_our_program(w)) return w;
    return "";
}

} // namespace

bool is_lumenbrook_handler(const json &handler) {
    return !program_of(handler).empty();
}

std::string program_of(const json &handler) {
    if (!handler.is_object()) return "";
    const auto args = handler.find("args");
    if (args != handler.end()) { // exec form: "command" is the program itself
        // The command is tested whole here, because splitting at blanks would cut an unquoted path
        // such as C:\Program Files\x\lumenbrook_hook.exe. A command that does not match falls
        // through to the word search.
        const auto cmd = handler.find("command");
        if (cmd != handler.end() && cmd->is_string() &&
            names_our_program(cmd->get_ref<const std::string &>()))
            return cmd->get<std::string>();
    }
    std::string w = our_word(handler, "command");
    return w.empty() ? our_word(handler, "commandWindows") : w;
}

const json *groups_of(const json &event_value) {
    return event_value.is_array() ? &event_value : nullptr;
}

json *groups_of(json &event_value) {
    return event_value.is_array() ? &event_value : nullptr;
}

const json *handlers_of(const json &group) {
    if (!group.is_object()) return nullptr;
    const auto h = group.find("hooks");
    return h != group.end() && h->is_array() ? &*h : nullptr;
}

json *handlers_of(json &group) {
    // The cast only removes the const added for the shared lookup; the group itself was passed as
    // mutable.
    return const_cast<json *>(handlers_of(static_cast<const json &>(group)));
}

void walk_lumenbrook_handlers(const json &doc,
                              const std::function<void(const handler_place &)> &visit) {
    if (!doc.is_object()) return;
    const auto hooks = doc.find("hooks");
    if (hooks == doc.end() || !hooks->is_object()) return;
    for (const auto &[event, value] : hooks->items()) {
        const json *groups = groups_of(value);
        if (!groups) continue;
        for (std::size_t g = 0; g < groups->size(); ++g) {
            const json &group = (*groups)[g];
            const json *handlers = handlers_of(group);
            if (!handlers) continue;
            for (std::size_t i = 0; i < handlers->size(); ++i) {
                const std::string program = program_of((*handlers)[i]);
                // The place holds references, program to a local of this loop, so a visitor must
                // copy what it keeps.
                if (!program.empty()) visit({event, g, i, group, (*handlers)[i], program});
            }
        }
    }
}

} // namespace lumenbrook_setup
