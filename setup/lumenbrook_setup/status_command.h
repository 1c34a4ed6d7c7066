// `lumenbrook_setup status`: for each selected agent, whether its hooks will run, event by
// event, with the reasons when not (see status_report.h for what is reported).
#ifndef LUMENBROOK_SETUP_STATUS_COMMAND_H
#define LUMENBROOK_SETUP_STATUS_COMMAND_H

#include "registration.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumenbrook_setup {

struct status_request {
    // Each selected agent with its settings file ("" when it cannot be located).
    std::vector<std::pair<agent, std::wstring>> agents;
    bool json = false; // one JSON document on stdout instead of the lines
    // Who besides the user, SYSTEM and the Administrators can change a folder that registered
    // programs are started from ("" when nobody); not set: such folders are not checked.
    std::function<std::string(const std::wstring &folder)> folder_problem;
};

// Prints what it found; gives 0 when every selected agent's hooks will run, else 1.
int status_command(const status_request &r);

} // namespace lumenbrook_setup

#endif
