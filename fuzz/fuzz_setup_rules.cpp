// lumenbrook_setup's rules on any settings text: reading never fails other than by a message;
// on a document it reads, install and uninstall either refuse its shape or keep their promises
// (install twice changes nothing the second time; uninstall after install leaves no Lumenbrook
// handler; what is written reads back as the same document); status and uninstall agree on
// which events hold a Lumenbrook handler. An escaping exception is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "hooks_merge.h"
#include "settings_text.h"
#include "status_report.h"

using namespace lumenbrook_setup;
using fuzz_input::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const parsed_settings parsed = parse_settings(text);
    if (!parsed.ok) {
        require(!parsed.message.empty());
        return 0;
    }
    {
        json rest = parsed.doc;
        const change_report removed = uninstall_from(rest);
        std::set<std::string> found, registered;
        for (const found_handler &h : handlers_in(parsed.doc))
            found.insert(h.event);
        for (const registered_event &e : registered_in(parsed.doc))
            registered.insert(e.event);
        require(found == registered);
        if (removed.error.empty())
            require(found ==
                        std::set<std::string>(removed.removed.begin(), removed.removed.end()) &&
                    handlers_in(rest).empty());
    }
    const target targets[] = {
        {agent::claude_code, command_form::exec, "C:/LB/lumenbrook_hookw.exe"},
        {agent::codex, command_form::shell, "C:\\LB\\lumenbrook_hook.exe"},
    };
    const target &t = targets[size % 2];
    json doc = parsed.doc;
    if (!install_into(doc, t).error.empty()) {
        require(doc == parsed.doc); // a refused shape is left as it was
        return 0;
    }
    const json once = doc;
    const change_report again = install_into(doc, t);
    require(again.error.empty() && doc == once && again.added.empty() && again.replaced.empty());
    const parsed_settings back = parse_settings(render_settings(doc));
    require(back.ok && back.doc == doc && !back.had_bom);
    for (const registered_event &e : registered_in(doc))
        require(e.programs.size() == 1);
    require(uninstall_from(doc).error.empty());
    require(registered_in(doc).empty());
    return 0;
}
