// lumenbrook_setup's command line (the forms are in main.cpp's usage).
#ifndef LUMENBROOK_SETUP_OPTIONS_H
#define LUMENBROOK_SETUP_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "registration.h"

namespace lumenbrook_setup {

struct options {
    std::string command;
    bool claude = true, codex = true; // the selected agents: each --agent adds one, none = all
    std::wstring dir;
    bool remove_data = false;
    std::optional<command_form> claude_form; // install: Claude Code's form, when forced
    bool json = false;                       // status: one JSON document
};

// False when the command line is not one of the usage's forms.
[[nodiscard]] bool parse_options(int argc, wchar_t **argv, options &o);

// The agents the command line selects, Claude Code first.
[[nodiscard]] std::vector<agent> selected_agents(const options &o);

} // namespace lumenbrook_setup

#endif
