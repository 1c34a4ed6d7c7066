/*
 * Picks the step for an edit by testing the facts in order, the first match winning.
 */
#include "edit_plan.h"

namespace lumenbrook_setup {

edit_plan plan_edit(const edit_facts &f) {
    if (f.uninstalling && !f.exists) return {edit_step::no_file};
    if (!f.parses) return {edit_step::refuse_unparsed};
    if (f.change_refused) return {edit_step::refuse_shape};
    if (f.exists && !f.changed && (!f.had_bom || f.uninstalling)) return {edit_step::unchanged};
    // Tested after the unchanged case, so a read-only file that needs no edit is not refused.
    if (f.read_only) return {edit_step::refuse_read_only};
    if (f.uninstalling && f.empty_after && !f.backup_exists) return {edit_step::delete_file};
    return {edit_step::write, f.exists && !f.backup_exists && !f.only_lumenbrook, !f.exists};
}

} // namespace lumenbrook_setup
