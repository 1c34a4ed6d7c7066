/*
 * Turns a registered handler into the command line that would start it, and judges from what was
 * seen whether the right event arrived. plan_start settles the form, direct or through a shell,
 * and command_line follows that choice. Nothing here starts a process; judge_start works only from
 * the facts handed to it.
 */
#include "start_check.h"

#include <nlohmann/json.hpp>

namespace lumenbrook_setup {

std::optional<start_plan> plan_start(const json &handler) {
    if (!handler.is_object()) return std::nullopt;
    const auto command = handler.find("command");
    if (command == handler.end() || !command->is_string()) return std::nullopt;
    start_plan p;
    // An array, even an empty one, means a direct start; without one the command is taken as shell
    // text.
    const auto args = handler.find("args");
    if (args != handler.end() && args->is_array()) {
        p.program = command->get<std::string>();
        for (const json &a : *args) {
            if (!a.is_string()) return std::nullopt;
            p.args.push_back(a.get<std::string>());
        }
        return p;
    }
    p.through_shell = true;
    p.command = command->get<std::string>();
    p.program = p.command.substr(0, p.command.find(' '));
    return p;
}

std::string quoted_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        // Held back until the next character shows whether they stand before a quote.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\'); // before the closing quote
    return out + "\"";
}

std::string command_line(const start_plan &plan, std::string_view cmd_exe) {
    // The command goes in unquoted, as registered: cmd.exe does not read the backslash escapes
    // that quoted_argument writes.
    if (plan.through_shell) return quoted_argument(cmd_exe) + " /c " + plan.command;
    std::string line = quoted_argument(plan.program);
    for (const std::string &a : plan.args)
        line += " " + quoted_argument(a);
    return line;
}

std::string test_hook_input(std::string_view event, std::string_view session_id) {
    nlohmann::ordered_json doc;
    doc["session_id"] = session_id;
    doc["hook_event_name"] = event;
    return doc.dump();
}

start_verdict judge_start(const start_seen &seen, std::string_view kind, std::string_view source,
                          unsigned wait_s) {
    if (!seen.created) return {false, seen.create_error};
    // Searches the raw text, so it matches only JSON written with no blank after the colon.
    const auto has = [&seen](std::string_view key, std::string_view value) {
        return seen.request.find("\"" + std::string(key) + "\":\"" + std::string(value) + "\"") !=
               std::string::npos;
    };
    if (!seen.request.empty() && has("kind", kind) && has("source", source) &&
        (seen.session_hash.empty() || has("session_hash", seen.session_hash)))
        return {true, ""};
    // Comes after the match, so a request that fits wins over a direct_error.
    if (!seen.direct_error.empty()) return {false, seen.direct_error};
    std::string error =
        seen.request.empty()
            ? "it sent no event within " + std::to_string(wait_s) + " s"
            : "it sent another event than " + std::string(kind) + " from " + std::string(source);
    // Tests that a status is there, not its value, so an exit with 0 is named too.
    if (seen.exit)
        error += " (exit status " + std::to_string(*seen.exit) + ")";
    else
        error += " (still running: ended)";
    return {false, error};
}

} // namespace lumenbrook_setup
