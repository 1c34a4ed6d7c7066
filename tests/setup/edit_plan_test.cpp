// The decisions of one pass of a settings file's edit: refuse, leave, delete or write, and
// whether a backup is made first.
#include <gtest/gtest.h>

#include "edit_plan.h"

namespace {

using namespace lumenbrook_setup;

struct plan_case {
    const char *name;
    edit_facts facts;
    edit_step step;
    bool back_up;
    bool make_folder;
};

// The facts of a user's file that install changes: it exists, parses, and the change did
// something to it.
constexpr edit_facts users_file() {
    edit_facts f;
    f.exists = true;
    f.changed = true;
    return f;
}

constexpr edit_facts with(edit_facts f, bool edit_facts::*field, bool value) {
    f.*field = value;
    return f;
}

constexpr edit_facts uninstalling(edit_facts f) {
    return with(f, &edit_facts::uninstalling, true);
}

using F = edit_facts;
const F users = users_file();
const F none = with(users, &F::exists, false);
const F ours_only = with(users, &F::only_lumenbrook, true);
const F unchanged = with(users, &F::changed, false);
const F emptied = with(users, &F::empty_after, true);

const plan_case plan_cases[] = {
    // install
    {"NoFileIsMadeWithItsFolder", none, edit_step::write, false, true},
    {"UsersFileIsBackedUp", users, edit_step::write, true, false},
    {"AnExistingBackupIsKept", with(users, &F::backup_exists, true), edit_step::write, false,
     false},
    {"OurOwnFileNeedsNoBackup", ours_only, edit_step::write, false, false},
    {"UnparsedIsLeftAlone", with(users, &F::parses, false), edit_step::refuse_unparsed, false,
     false},
    {"RefusedShapeIsLeftAlone", with(users, &F::change_refused, true), edit_step::refuse_shape,
     false, false},
    {"AlreadyAsWanted", unchanged, edit_step::unchanged, false, false},
    {"AByteOrderMarkAloneIsWrittenAway", with(unchanged, &F::had_bom, true), edit_step::write, true,
     false},
    {"ReadOnlyIsRefusedWhenAChangeIsWanted", with(users, &F::read_only, true),
     edit_step::refuse_read_only, false, false},
    {"ReadOnlyAsWantedIsFine", with(unchanged, &F::read_only, true), edit_step::unchanged, false,
     false},
    // uninstall
    {"UninstallWithoutAFile", uninstalling(none), edit_step::no_file, false, false},
    {"UninstallWithoutAFileEvenUnparsed", uninstalling(with(none, &F::parses, false)),
     edit_step::no_file, false, false},
    {"UninstallUnparsed", uninstalling(with(users, &F::parses, false)), edit_step::refuse_unparsed,
     false, false},
    {"UninstallNothingOfOurs", uninstalling(unchanged), edit_step::unchanged, false, false},
    {"UninstallLeavesAByteOrderMark", uninstalling(with(unchanged, &F::had_bom, true)),
     edit_step::unchanged, false, false},
    {"UninstallTakesOursOut", uninstalling(users), edit_step::write, true, false},
    {"UninstallEmptiesOurFileAndDeletesIt", uninstalling(with(emptied, &F::only_lumenbrook, true)),
     edit_step::delete_file, false, false},
    {"UninstallEmptiesAFileWithABackupAndWritesIt",
     uninstalling(with(emptied, &F::backup_exists, true)), edit_step::write, false, false},
    {"UninstallReadOnly", uninstalling(with(users, &F::read_only, true)),
     edit_step::refuse_read_only, false, false},
};

class Plan : public ::testing::TestWithParam<plan_case> {};

TEST_P(Plan, OfOnePass) {
    const plan_case &c = GetParam();
    const edit_plan p = plan_edit(c.facts);
    EXPECT_EQ(p.step, c.step);
    if (p.step == edit_step::write) {
        EXPECT_EQ(p.back_up, c.back_up);
        EXPECT_EQ(p.make_folder, c.make_folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Plan, ::testing::ValuesIn(plan_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
