/*
 * Applies a caller's change to one agent's hooks JSON and reports the result on the console. Each
 * pass of edit_once loads the file into a settings_file, runs the change on a copy of the parsed
 * document, gathers what it learned into edit_facts and lets plan_edit pick the step; the code
 * here only carries that step out. The bytes read at the start of a pass go along with the write
 * or delete, which is how a concurrent change is noticed. edit_settings repeats the pass for that
 * outcome alone.
 */
#include <windows.h>

#include "settings_edit.h"

#include <optional>

#include "codex_trust.h"
#include "console.h"
#include "edit_plan.h"
#include "file_steps.h"
#include "hooks_merge.h"
#include "settings_text.h"

namespace lumenbrook_setup {

namespace {

// Built on f.real, so with a link the backup lies beside the file the link points to:
// settings.json gives settings.json.lumenbrook-backup. The name is fixed, so a later run finds the
// same backup.
std::wstring backup_of(const settings_file &f) {
    return f.real + L".lumenbrook-backup";
}

std::string located(const settings_file &f, const parsed_settings &p) {
    return fault_place(shown(f.path), p) + ": " + p.message;
}

// What a change did beyond the events it names: the places kept and the handlers of the user's
// that now have another index (Codex trusts by place, so those need trusting again).
void tell_places(agent a, const std::wstring &path, const change_report &r) {
    if (!r.held.empty())
        out("  an empty group keeps Lumenbrook's old place on: " + joined(r.held) +
            " (so your later groups keep their places)");
    if (r.moved.empty()) return;
    out(a == agent::codex
            ? "  these hooks of yours moved within their group (an older Lumenbrook entry before "
              "them was taken out); Codex skips them until you trust them again in /hooks:"
            : "  these hooks of yours moved within their group (an older Lumenbrook entry before "
              "them was taken out):");
    // Both keys share the event and group and differ only in the handler's index: m.to is the
    // place now, m.from the one before.
    for (const moved_handler &m : r.moved)
        out("    " + trust_key(shown(path), m.event, m.group, m.to) + " (was " +
            trust_key(shown(path), m.event, m.group, m.from) + ")");
}

// done also covers runs that had nothing to do; only changed_meanwhile leads to another pass.
enum class edit_outcome { done, failed, changed_meanwhile };

// One pass of edit_settings: read, change, and write back unless the file changed meanwhile.
edit_outcome edit_once(agent a, const std::wstring &path,
                       const std::function<change_report(json &)> &change, bool uninstalling) {
    settings_file f;
    if (std::string e = read_settings(path, f); !e.empty()) {
        complain(shown(path) + ": " + e + "; nothing was changed");
        return edit_outcome::failed;
    }
    const parsed_settings parsed = parse_settings(f.bytes);
    // The change works on a copy: parsed.doc must stay as read, because the facts below compare
    // against it.
    json doc = parsed.doc;
    // A document that did not parse never reaches the caller's change; r then stays empty and
    // facts.parses carries the failure.
    const change_report r = parsed.ok ? change(doc) : change_report{};
    const std::wstring backup = backup_of(f);
    edit_facts facts;
    facts.uninstalling = uninstalling;
    facts.exists = f.exists;
    facts.read_only = f.read_only;
    facts.parses = parsed.ok;
    facts.had_bom = parsed.had_bom;
    facts.change_refused = !r.error.empty();
    // Compares JSON values, not text, so a byte-order mark does not show here and had_bom is a
    // fact of its own.
    facts.changed = doc != parsed.doc;
    facts.empty_after = doc.empty();
    // Judged on the document before the change, since afterwards an uninstall may have taken the
    // entries out.
    facts.only_lumenbrook = parsed.ok && only_lumenbrook(parsed.doc);
    facts.backup_exists = is_file(backup);
    const edit_plan plan = plan_edit(facts);

    // What changed is said once it is done.
    const auto tell_changes = [&] {
        if (!r.added.empty()) out("  added: " + joined(r.added));
        if (!r.replaced.empty()) out("  replaced: " + joined(r.replaced));
        if (!r.removed.empty()) out("  removed from: " + joined(r.removed));
        tell_places(a, f.path, r);
        if (parsed.had_bom)
            out(a == agent::codex ? "  removed the byte-order mark at the start of the file: "
                                    "Codex cannot parse a file with one and had been ignoring "
                                    "it, your own hooks in it included"
                                  : "  removed the byte-order mark at the start of the file");
    };
    switch (plan.step) {
    case edit_step::no_file:
        out("  no settings file: nothing to remove");
        return edit_outcome::done;
    case edit_step::refuse_unparsed:
        complain(located(f, parsed) + "; the file was left as it was");
        return edit_outcome::failed;
    case edit_step::refuse_shape:
        complain(shown(path) + ": " + r.error + "; the file was left as it was");
        return edit_outcome::failed;
    case edit_step::unchanged:
        out(uninstalling ? "  nothing to remove"
                         : "  nothing to change: every event is "
                           "registered as wanted");
        return edit_outcome::done;
    case edit_step::refuse_read_only:
        complain(shown(f.real) + " is read-only; nothing was changed");
        return edit_outcome::failed;
    case edit_step::delete_file: {
        const write_result w = delete_if_unchanged(f.real, f.bytes);
        // Returns before tell_changes, so a pass that is repeated does not report its changes
        // twice.
        if (w.outcome == write_outcome::changed_meanwhile) return edit_outcome::changed_meanwhile;
        if (w.outcome == write_outcome::failed) {
            complain(w.error);
            return edit_outcome::failed;
        }
        tell_changes();
        out("  deleted the file: Lumenbrook had made it and nothing else is in it");
        return edit_outcome::done;
    }
    case edit_step::write:
        break;
    }
    // The backup takes the raw bytes, not re-rendered JSON, and comes before the settings file is
    // touched; if it fails, the pass ends there.
    if (plan.back_up)
        if (std::string e = write_new_file(backup, f.bytes); !e.empty()) {
            complain(e + "; nothing was changed");
            return edit_outcome::failed;
        }
    if (plan.make_folder)
        if (std::string e = make_dirs(parent_of(f.real)); !e.empty()) {
            complain(e);
            return edit_outcome::failed;
        }
    // nullopt tells a file that was missing from one that was empty, which passes an empty string.
    const write_result w =
        write_if_unchanged(f.real, f.exists ? std::optional<std::string>(f.bytes) : std::nullopt,
                           render_settings(doc));
    if (w.outcome != write_outcome::written) {
        // If pass 1 backs up A and another program then writes B, a backup left behind would make
        // pass 2 see backup_exists while it still holds A. The plan.back_up test spares a backup
        // from an earlier run.
        if (plan.back_up) DeleteFileW(backup.c_str()); // nothing changed: no backup of it either
        if (w.outcome == write_outcome::changed_meanwhile) return edit_outcome::changed_meanwhile;
        complain(w.error);
        return edit_outcome::failed;
    }
    tell_changes();
    if (plan.back_up) out("  backup of the file as it was: " + shown(backup));
    // Ignores case, so a path spelled with other capitals is not reported as a link. Equality is
    // CSTR_EQUAL, not 0.
    const bool through_link = CompareStringOrdinal(widen(shown(f.real)).c_str(), -1, f.path.c_str(),
                                                   -1, TRUE) != CSTR_EQUAL;
    out(through_link ? "  written to " + shown(f.real) + " (the file the link points to)"
                     : "  written");
    return edit_outcome::done;
}

// How often a settings file is read and changed again when something else (the agent itself)
// wrote it between our read and our write, before it is left alone.
constexpr int edit_attempts = 3;

} // namespace

// The change may run up to three times, each on a freshly read document, so whatever it captures
// must be overwritten, not added to, as uninstall does with its found list.
bool edit_settings(agent a, const std::wstring &path,
                   const std::function<change_report(json &)> &change, bool uninstalling) {
    out(std::string(agent_name(a)) + ": " + shown(path));
    for (int attempt = 1;; ++attempt) {
        const edit_outcome e = edit_once(a, path, change, uninstalling);
        // A failed pass is final: it has already said why.
        if (e != edit_outcome::changed_meanwhile) return e == edit_outcome::done;
        // Conflicts on attempts 1 and 2 read again at once, without a wait; one on attempt 3 gives
        // up here.
        if (attempt == edit_attempts) {
            complain(shown(path) + " was changed by another program each of the " +
                     std::to_string(edit_attempts) +
                     " times it was read; it is as that program left it: run the command again "
                     "when the agent is not writing it");
            return false;
        }
        out("  the file was changed by another program meanwhile: reading it again");
    }
}

} // namespace lumenbrook_setup
