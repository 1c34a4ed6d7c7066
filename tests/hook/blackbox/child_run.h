// Child runs: the program under test started once with real anonymous pipes (or a file) for its
// standard handles, a command line quoted as the runtime splits it, and its own environment
// block, so that no setting of the Wine prefix leaks into a case.
#ifndef LUMENBROOK_TESTS_HOOK_CHILD_RUN_H
#define LUMENBROOK_TESTS_HOOK_CHILD_RUN_H

#include "basics.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace hook_test {

// The program under test (lumenbrook_hook.exe or lumenbrook_hookw.exe), beside the test exe.
const std::wstring &hook_exe();
void set_hook_exe_name(const std::wstring &name);

// How the test feeds the child's stdin.
enum class stdin_end {
    close,      // close the pipe after writing
    close_late, // close it `close_after` after writing
    hold_open,  // never close it while the child lives
};

constexpr size_t one_mib = 1 << 20;

struct run_plan {
    std::vector<std::wstring> args;                          // after the program name
    std::map<std::wstring, std::optional<std::wstring>> env; // nullopt: unset
    bytes input;                                             // written to stdin
    bool pad_to_one_mib = true;                              // blanks after the input
    stdin_end end = stdin_end::close;
    ms close_after{0};
    std::wstring stdin_file;     // not empty: stdin is this file (holding `input`), not a pipe
    bool no_std_handles = false; // the child gets no standard handles at all
};

struct run_result {
    bool started = false;
    bool timed_out = false; // the run outlived the generous bound and was killed
    DWORD exit_code = 0xdead;
    bytes out;                // everything the child wrote to stdout
    bytes err;                // ... and to stderr
    size_t stdin_written = 0; // bytes the writer got into the pipe
    DWORD stdin_error = 0;    // the writer's WriteFile error, 0 when all went in
    bool writer_finished = false;
    ms elapsed{0};            // spawn to exit, as seen by the test
    int64_t clock_before = 0; // _time64 before the spawn and after the exit
    int64_t clock_after = 0;
};

// Runs the program once; never gives up before `bound` (a generous limit, not a measurement).
// A start that Wine broke before the program ran is started again (see child_run.cpp).
run_result run_hook(const run_plan &plan, ms bound = ms(30000));

// A few runs at the same moment (they start as close together as the test can make them).
std::vector<run_result> run_hooks_together(const std::vector<run_plan> &plans,
                                           ms bound = ms(60000));

// One argument appended to a command line, quoted the way CommandLineToArgvW splits it again.
void append_arg(std::wstring &line, const std::wstring &arg);

// Reads a handle to its end (or an error) into `out`.
void read_to_end(HANDLE h, bytes *out);

} // namespace hook_test

#endif
