// What lumenbrook_setup says: progress lines on stdout, and on stderr each thing it could not do.
#ifndef LUMENBROOK_SETUP_CONSOLE_H
#define LUMENBROOK_SETUP_CONSOLE_H

#include <string>
#include <vector>

namespace lumenbrook_setup {

void out(const std::string &line);      // a line on stdout
void complain(const std::string &line); // "lumenbrook_setup: <line>" on stderr
[[nodiscard]] std::string joined(const std::vector<std::string> &words); // with blanks between

} // namespace lumenbrook_setup

#endif
