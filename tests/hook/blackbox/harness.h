// Black-box harness for the hook programs under Wine, one header for the cases:
//   child_run.h    - the program started with real pipes and its own environment block;
//   listener.h     - a real listener on 127.0.0.1 in the endpoint's (mis)behaviours;
//   temp_files.h   - real temporary directories and files;
//   expectations.h - what a run must show, and the ordinary run against its own listener.
#ifndef LUMENBROOK_TESTS_HOOK_HARNESS_H
#define LUMENBROOK_TESTS_HOOK_HARNESS_H

#include "child_run.h"
#include "expectations.h"
#include "listener.h"
#include "temp_files.h"

#endif
