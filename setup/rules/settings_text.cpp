#include "settings_text.h"

#include <set>
#include <vector>

namespace lumenbrook_setup {

namespace {

constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";

// nlohmann's own messages begin with "[json.exception.<kind>.<id>] ": not for users.
std::string without_tag(std::string what) {
    if (what.rfind("[json.exception.", 0) == 0) {
        const std::size_t end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    return what;
}

// A SAX pass over the text before the real parse: it finds the first syntax error with its
// byte position, a key given twice in one object, and integers too large for 64 bits (they
// would come back as floating-point numbers, rounded).
class checker : public nlohmann::json_sax<json> {
  public:
    std::string problem;
    std::size_t error_byte = 0; // the position nlohmann reports: bytes read, the bad one included
    bool syntax = false;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &text) override {
        if (text.find_first_of(".eE") == std::string::npos) {
            problem = "the number " + text + " is too large to be kept exactly";
            return false;
        }
        return true;
    }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    bool key(string_t &k) override {
        if (!keys_.back().insert(k).second) {
            problem = "the key \"" + k + "\" appears twice in one object";
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &ex) override {
        syntax = true;
        error_byte = position;
        // nlohmann's text is "[json.exception.parse_error.101] parse error at line 1, column 2:
        // syntax error while parsing ..."; keep what follows the place.
        problem = without_tag(ex.what());
        if (problem.rfind("parse error", 0) == 0) {
            const std::size_t colon = problem.find(": ");
            if (colon != std::string::npos) problem.erase(0, colon + 2);
        }
        return false;
    }

  private:
    std::vector<std::set<std::string>> keys_;
};

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

text_position position_of(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    text_position p{1, 1};
    for (std::size_t i = 0; i < offset; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((c & 0xC0) != 0x80) { // continuation bytes belong to the character before
            ++p.column;
        }
    }
    return p;
}

parsed_settings parse_settings(std::string_view text) {
    parsed_settings out;
    if (text.substr(0, bom_bytes.size()) == bom_bytes) {
        out.had_bom = true;
        text.remove_prefix(bom_bytes.size());
    }
    if (blank(text)) {
        out.ok = true;
        out.doc = json::object();
        return out;
    }
    checker check;
    bool fine = false;
    try {
        fine = json::sax_parse(text, &check);
    } catch (const std::exception &ex) { // a number out of range is thrown, not reported
        check.problem = without_tag(ex.what());
    }
    if (!fine) {
        out.message = check.problem.empty() ? "the text is not JSON" : check.problem;
        if (check.syntax) {
            // error_byte counts the bytes read including the offending one
            const text_position p = position_of(text, check.error_byte ? check.error_byte - 1 : 0);
            out.line = p.line;
            out.column = p.column;
        }
        return out;
    }
    try {
        out.doc = json::parse(text);
    } catch (const std::exception &ex) {
        out.message = without_tag(ex.what());
        return out;
    }
    out.ok = true;
    return out;
}

std::string render_settings(const json &doc) {
    std::string text = doc.dump(2);
    text += '\n';
    return text;
}

std::string fault_place(std::string_view path, const parsed_settings &p) {
    std::string where(path);
    if (p.line) where += ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    return where;
}

} // namespace lumenbrook_setup
