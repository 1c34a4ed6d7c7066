// The black-box suite's entry: --hook=<exe name> picks the program under test (default
// lumenbrook_hook.exe), looked up beside this test program.
#include "harness.h"

#include "gtest_outcome.h"

int wmain(int argc, wchar_t **argv) {
    std::wstring name = L"lumenbrook_hook.exe";
    std::vector<char *> args;
    std::vector<std::string> kept;
    kept.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.rfind(L"--hook=", 0) == 0) {
            name = a.substr(7);
            continue;
        }
        kept.push_back(hook_test::narrow(a));
    }
    for (std::string &s : kept)
        args.push_back(s.data());
    int count = int(args.size());
    ::testing::InitGoogleTest(&count, args.data());
    hook_test::set_hook_exe_name(name);
    return lb_test::exit_status(RUN_ALL_TESTS());
}
