// What one pass of the edit of an agent's settings file does, decided from what was read and
// what the change made of it. lumenbrook_setup/settings_edit.cpp gathers the facts, carries the
// plan out and says what happened.
#ifndef LUMENBROOK_SETUP_EDIT_PLAN_H
#define LUMENBROOK_SETUP_EDIT_PLAN_H

namespace lumenbrook_setup {

struct edit_facts {
    bool uninstalling = false;
    bool exists = false;          // the settings file exists
    bool read_only = false;       // it has the read-only attribute
    bool parses = true;           // its text parses (a missing or empty file reads as {})
    bool had_bom = false;         // its text began with a byte-order mark
    bool change_refused = false;  // the change gave an error: a shape it does not edit
    bool changed = false;         // the document after the change differs from the one read
    bool empty_after = false;     // the document after the change is {}
    bool only_lumenbrook = false; // the document read holds Lumenbrook's entries and nothing else
    bool backup_exists = false;   // "<file>.lumenbrook-backup" exists
};

enum class edit_step {
    no_file,          // uninstall without a file: nothing to remove
    refuse_unparsed,  // the text does not parse: the file is left as it is
    refuse_shape,     // the change refused the document: left as it is
    unchanged,        // nothing to change (install) or to remove (uninstall)
    refuse_read_only, // a change is wanted, but the file is read-only
    delete_file,      // uninstall emptied a file Lumenbrook made: it goes
    write,            // the new document is written in the file's place
};

struct edit_plan {
    edit_step step;
    bool back_up = false;     // write: the file as it was is saved as the backup first
    bool make_folder = false; // write: the file's folder may have to be made
};

// A byte-order mark alone is a reason to write the file at install (Codex cannot parse such a
// file); uninstall leaves a file without Lumenbrook entries as it is. An empty document left by
// uninstall in a file Lumenbrook made (no backup: there was no file before, or only Lumenbrook's
// entries were in it) is deleted, so the profile is as it was before the install. A file that
// holds nothing but Lumenbrook's entries needs no backup, so uninstall still knows it as ours.
[[nodiscard]] edit_plan plan_edit(const edit_facts &f);

} // namespace lumenbrook_setup

#endif
