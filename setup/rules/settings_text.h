// Reading and writing an agent's settings file as text: parse errors with their line and column,
// keys that appear twice refused (writing the file back would lose one), and the text written
// back with two-space indentation and never with a byte-order mark: Codex cannot parse a
// hooks.json that starts with one and then runs none of its hooks.
#ifndef LUMENBROOK_SETUP_SETTINGS_TEXT_H
#define LUMENBROOK_SETUP_SETTINGS_TEXT_H

#include "registration.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenbrook_setup {

struct parsed_settings {
    bool ok = false;
    json doc;               // the document when ok; an empty or blank file reads as {}
    bool had_bom = false;   // the text began with a UTF-8 byte-order mark
    std::size_t line = 0;   // when not ok and the fault has a place: 1-based line ...
    std::size_t column = 0; // ... and column, in characters
    std::string message;    // when not ok: what is wrong
};

[[nodiscard]] parsed_settings parse_settings(std::string_view text);

// Where a fault of `p` is in the file `path`: "<path>:<line>:<column>", or the path alone when
// the fault has no place.
[[nodiscard]] std::string fault_place(std::string_view path, const parsed_settings &p);

// 1-based line and column (in UTF-8 characters) of the byte at `offset`; an offset at or past
// the end names the place just after the last character.
struct text_position {
    std::size_t line, column;
};
[[nodiscard]] text_position position_of(std::string_view text, std::size_t offset);

// The text to write for `doc`: two-space indentation, a final newline, no BOM.
[[nodiscard]] std::string render_settings(const json &doc);

} // namespace lumenbrook_setup

#endif
