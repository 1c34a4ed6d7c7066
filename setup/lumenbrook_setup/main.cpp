// lumenbrook_setup: registers the Lumenbrook hook with Claude Code and Codex, shows what is
// registered, and takes it out again.
//
//   lumenbrook_setup install   [--agent claude-code|codex|all] [--dir FOLDER]
//                              [--shell-form | --exec-form]
//   lumenbrook_setup status    [--agent claude-code|codex|all] [--json]
//   lumenbrook_setup uninstall [--agent claude-code|codex|all] [--dir FOLDER] [--remove-data]
//
// --agent may be given more than once; each adds its agent (without it: both).
//
// Exit status: 0 done (status: every selected agent's hooks will run: see status_command.h); 1
// something was not done (each settings file it could not handle is left exactly as it was, and the
// reason is on stderr; status: some hook will not run, and the reason is in its report); 2 the
// command line is wrong (a --dir that is not absolute included).
//
// Unlike the hook program, this tool uses the heap and a JSON library (with exceptions); every
// exception is caught, so bad input gives a message and status 1, never a crash.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "console.h"
#include "file_steps.h"
#include "folder_check.h"
#include "install.h"
#include "install_folder.h"
#include "options.h"
#include "places.h"
#include "status_command.h"
#include "uninstall.h"

namespace {

using namespace lumenbrook_setup;

constexpr int exit_ok = 0, exit_failed = 1, exit_usage = 2;
constexpr char usage_text[] =
    "usage: lumenbrook_setup install   [--agent claude-code|codex|all] [--dir FOLDER]\n"
    "                                  [--shell-form | --exec-form]\n"
    "       lumenbrook_setup status    [--agent claude-code|codex|all] [--json]\n"
    "       lumenbrook_setup uninstall [--agent claude-code|codex|all] [--dir FOLDER] "
    "[--remove-data]\n"
    "exit status: 0 done (status: every selected agent's hooks will run); 1 not done (status: "
    "some hook will not run), the reason said; 2 a wrong command line\n";

int status(const options &o) {
    status_request r;
    r.json = o.json;
    r.folder_problem = folder_acl_problem;
    for (agent a : selected_agents(o))
        r.agents.emplace_back(a, settings_path(a));
    return status_command(r);
}

int run(int argc, wchar_t **argv) {
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fputs(usage_text, stderr);
        return exit_usage;
    }
    if (!o.dir.empty())
        if (const std::string problem = dir_problem(narrow(o.dir)); !problem.empty()) {
            complain(problem + "; nothing was changed");
            return exit_usage;
        }
    if (o.command == "install") return install(o) ? exit_ok : exit_failed;
    if (o.command == "uninstall") return uninstall(o) ? exit_ok : exit_failed;
    return status(o);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    SetConsoleOutputCP(CP_UTF8);
    try {
        return run(argc, argv);
    } catch (const std::exception &ex) {
        complain(std::string("stopped: ") + ex.what());
    } catch (...) {
        complain("stopped by an unexpected error");
    }
    return exit_failed;
}
