// The Win32 side of the test start: a private listener on 127.0.0.1, a temporary data home, and
// one start of a registered program as its agent would start it.
#ifndef LUMENBROOK_SETUP_START_BENCH_H
#define LUMENBROOK_SETUP_START_BENCH_H

#include "start_check.h"

#include <memory>
#include <string>

namespace lumenbrook_setup {

inline constexpr unsigned start_wait_s = 10; // how long one start may take to send its event

// Everything the test starts of one status run share: the listener and the data home, both
// gone when this is destroyed.
class start_bench {
  public:
    start_bench();
    ~start_bench();
    start_bench(const start_bench &) = delete;
    start_bench &operator=(const start_bench &) = delete;

    // "" when the bench is ready; otherwise why no program can be tried.
    [[nodiscard]] const std::string &error() const { return error_; }

    // Starts the program of `plan` with `input` (which carries `session_id`) on stdin and
    // watches for its event.
    [[nodiscard]] start_seen run(const start_plan &plan, const std::string &input,
                                 const std::string &session_id);

  private:
    struct parts;
    std::unique_ptr<parts> p_;
    std::string error_;
};

} // namespace lumenbrook_setup

#endif
