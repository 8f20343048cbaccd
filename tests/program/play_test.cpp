// Each play that make play recorded (tests/approved/plays/), replayed into
// the program on the tests' own clock: at each frame the person marked, the
// window shows the approved picture; the program prints what it printed,
// and ends as it ended. A play whose program no longer reaches a marked
// frame fails, and says so.
#include <tuple>

#include "play.h"

TEST(Plays, EachShowsItsMarkedFramesPrintsItsOutputAndEndsAsApproved)
{
    ASSERT_TRUE(haveARecord());
    const auto names = play::folders(kApproved.dir);
    if (names.empty())
        GTEST_SKIP() << "no play recorded in " << kApproved.dir << "/plays (make play NAME=... records one)";
    const std::string clocked = clockedUnderTest();
    if (clocked.empty()) GTEST_SKIP() << "this target's program is not built on the tests' clock, which plays need";
    for (const auto& name : names) {
        SCOPED_TRACE("the play " + name);
        const std::string behaviour = "play " + name;
        const play::Approved approved = play::read(kApproved.dir, name);
        if (!approved.error.empty()) {
            noteDiffers(behaviour, approved.error);
            ADD_FAILURE() << approved.error;
            continue;
        }
        const play::Replayed seen = play::replay(clocked, screenFor(), approved.dir + "/" + play::kInput);
        if (!seen.error.empty()) {
            noteDiffers(behaviour, seen.error);
            ADD_FAILURE() << seen.error;
            continue;
        }
        for (const play::Mark& mark : approved.marks) {
            const std::string at = behaviour + ", " + play::said(mark.frame, mark.seconds);
            const auto held = std::find_if(seen.held.begin(), seen.held.end(),
                                           [&](const auto& h) { return h.first.frame == mark.frame; });
            if (held == seen.held.end()) {
                const std::string what = "the program no longer reaches this marked frame: it " + seen.ending +
                                         (seen.played >= 0 ? "" : " before the play's input was used up") + "; " +
                                         kApproveHint;
                noteDiffers(at, what);
                ADD_FAILURE() << at << ": " << what << "\n" << seen.ownOutput;
                continue;
            }
            if (mark.picture.empty()) continue;  // left out, with the reason, in play.json
            EXPECT_TRUE(matchesApproved(held->second, "play-" + name + "-frame-" + std::to_string(mark.frame),
                                        "plays/" + name + "/" + mark.picture, nullptr, at));
        }
        // (Nothing printed is a value of its own here, not one left out.)
        for (const auto& [key, want, got] : {std::tuple{"own output", approved.ownOutput, seen.ownOutput},
                                             std::tuple{"ending", approved.ending, seen.ending}}) {
            if (approved.leftOut.count(key) || want == got) continue;
            std::string what = "approved \"";
            what.append(want).append("\", the program now gives \"").append(got).append("\"");
            noteDiffers(behaviour + ": " + key, what + "; " + kApproveHint);
            ADD_FAILURE() << behaviour << ": " << key << ": " << what << " (" << kApproveHint << ")";
        }
    }
}
