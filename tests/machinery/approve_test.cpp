// make approve and the checks of tests/program/, as a person uses them: in a
// copy of this tree (on its .deps/), with a program of the test's own as its
// main.cpp. A change the record does not hold fails the checks, with one
// line that names the behaviour and says what to do, and the approved, seen
// and difference pictures; after make approve they pass. What differs from
// run to run is left out of the record, so that the checks pass run after run.
#include <fstream>
#include <sstream>

#include "play.h"
#include "shell.h"
#include "sketch_test.h"
// After GoogleTest: Xlib's None and Bool are macros.
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

// The program's checks that a change of its picture, title, size, pacing or
// ending meets, this build's, run on the copy's program and record; the
// rest of tests/program/ reads the same record.
const char* const kChecks[] = {"window_test", "close_test", "output_test", "play_test"};
const char* const kCases = "Arguments/Window_.*/args0:Clocked.*:Kind.*:Frames.*:Way/Close.*:Output.*:Plays.*";
// The cases that hold the pictures, for a change that can meet nothing else
// (a colour): the pace of frames, which a busy machine makes wait, is not theirs.
const char* const kPictureCases = "Arguments/Window_.*/args0:Clocked.*";

class Approve : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_ = xh::tempDir(PROGRAM_PACKAGE "-approve");
        ASSERT_EQ(
            run("'" SOURCE_DIR "/tests/machinery/sources.sh' '" SOURCE_DIR "' --sketch | tar -C '" + tree_ + "' -xf -")
                .status,
            0);
        fs::create_symlink(SOURCE_DIR "/.deps", tree_ + "/.deps");
    }
    void TearDown() override { fs::remove_all(tree_); }

    // main.cpp as the machinery's sketch, with each `from` replaced by its `to`.
    void edit(const std::vector<std::pair<std::string, std::string>>& changes)
    {
        std::string text = readFile(SOURCE_DIR "/tests/machinery/sketch.cpp");
        for (const auto& [from, to] : changes) {
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << "tests/machinery/sketch.cpp has no " << from;
            text.replace(at, from.size(), to);
        }
        std::ofstream(tree_ + "/main.cpp") << text;
    }
    // make approve, as a person runs it; or, once the copy is built, this build's recorder on its program.
    // `env` (NAME=value ...) comes before each command.
    Ran makeApprove() { return run("make -C '" + tree_ + "' approve"); }
    Ran approve(const std::string& env = "")
    {
        Ran built = run("make -C '" + tree_ + "' && cmake --build '" + tree_ + "/build' --target clocked");
        if (built.status != 0) return built;
        return run(env + " '" APPROVE "' '" + tree_ + "/build/" PROGRAM_PACKAGE "' '" + tree_ + "/tests/approved'");
    }
    // The checks on the copy's program, built, and its record; differs.txt is what make test's summary prints.
    // `checks` and `cases`: some of kChecks and kCases only, where the case is about those.
    Ran check(const std::string& env = "",
              const std::vector<const char*>& checks = {std::begin(kChecks), std::end(kChecks)},
              const char* cases = kCases)
    {
        fs::remove(tree_ + "/differs.txt");
        Ran all = run("make -C '" + tree_ + "' && cmake --build '" + tree_ + "/build' --target clocked");
        if (all.status != 0) return all;
        for (const char* name : checks) {
            // Each check's case bounded well inside this case's own, so that
            // one that hangs says itself what it waits for.
            const Ran ran = run(env + " VANTOREL_CASE_SECONDS=100 VANTOREL_RECORD='" + tree_ +
                                "/tests/approved' VANTOREL_UNDER_TEST='" + tree_ +
                                "/build/" PROGRAM_PACKAGE "' VANTOREL_DIFFERS='" + tree_ +
                                "/differs.txt' '" CHECKS_DIR "/" + name + "' --gtest_filter='" + cases + "'");
            all.output += ran.output;
            if (ran.status != 0) all.status = ran.status;
        }
        return all;
    }
    std::string differs() const { return readFile(tree_ + "/differs.txt"); }
    std::string record() const { return readFile(tree_ + "/tests/approved/program.json"); }

    std::string tree_;
};

}  // namespace

TEST_F(Approve, AChangedColourFailsWithTheHintAndThreePicturesUntilApproved)
{
    const Ran first = makeApprove();
    ASSERT_EQ(first.status, 0) << first.output;
    edit({{"190, 33, 55", "30, 160, 90"}});
    const Ran failed = check("", {"window_test"}, kPictureCases);
    EXPECT_NE(failed.status, 0) << failed.output;
    const std::string said = differs();
    EXPECT_NE(said.find("picture: the window does not show tests/approved/first-frame.png"), std::string::npos) << said;
    EXPECT_NE(said.find("run make approve"), std::string::npos) << said;
    // The pictures it names are there.
    const std::regex named("see (\\S+)\\{approved,seen,difference\\}\\.png");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, named)) << said;
    for (const char* which : {"approved", "seen", "difference"})
        EXPECT_TRUE(xh::Image::loadPng(m[1].str() + which + ".png")) << m[1].str() << which << ".png";

    const Ran approved = makeApprove();
    ASSERT_EQ(approved.status, 0) << approved.output;
    EXPECT_NE(approved.output.find("first-frame.png: 2500 pixels changed"), std::string::npos) << approved.output;
    const Ran passed = check("", {"window_test"}, kPictureCases);
    EXPECT_EQ(passed.status, 0) << passed.output << differs();
}

// A program of one's own: another size and title, a frame cap, a cleared
// background, text and a picture of its own from assets/. Approved, it
// passes; a later title that was not approved fails, and says so.
TEST_F(Approve, AProgramOfOnesOwnPassesOnceApprovedAndATitleNotApprovedFails)
{
    fs::create_directory(tree_ + "/assets");
    xh::Image picture{fixture::kSize, fixture::kSize, {}};
    for (int y = 0; y < fixture::kSize; ++y)
        for (int x = 0; x < fixture::kSize; ++x) picture.pixels.push_back(fixture::at(x, y));
    ASSERT_TRUE(picture.savePng(tree_ + "/assets/fixture.png"));
    const auto own = [](const std::string& title) -> std::vector<std::pair<std::string, std::string>> {
        return {
            {"InitWindow(500, 500, \"Vantorel\");", "InitWindow(800, 450, \"" + title + "\");\n    SetTargetFPS(60);"},
            {"if (!IsWindowReady()) return 1;",
             "if (!IsWindowReady()) return 1;\n    Texture2D fixture = LoadTexture(\"assets/fixture.png\");"},
            {"BeginDrawing();", "BeginDrawing();\n        ClearBackground(RAYWHITE);\n        DrawText(\"moths\", 20, "
                                "20, 40, DARKGRAY);\n        DrawTexture(fixture, 600, 300, WHITE);"}};
    };
    edit(own("Moth Garden"));
    const Ran approved = approve();
    ASSERT_EQ(approved.status, 0) << approved.output;
    const std::string json = record();
    for (const char* held : {"\"title\": \"Moth Garden\"", "\"size\": \"800 x 450\"",
                             "\"pacing\": \"capped at 60 a second\"", "\"first frame\": \"first-frame.png\""})
        EXPECT_NE(json.find(held), std::string::npos) << held << " not in\n" << json;
    const Ran passed = check();
    EXPECT_EQ(passed.status, 0) << passed.output << differs();

    edit(own("Moth Gardens"));
    const Ran failed = check();
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_NE(differs().find("title: approved \"Moth Garden\", the program now gives \"Moth Gardens\""),
              std::string::npos)
        << differs();
}

// A program on the clock: its pictures change from frame to frame, so make
// approve leaves them out and says why, and the checks pass run after run.
// A program that moves on the clock has its pictures held: they are frames
// of the tests' own clock, the same in every run. It passes twice, and
// fails in another colour, naming the picture.
TEST_F(Approve, AProgramThatMovesOnTheClockHasItsPicturesHeldAndFailsInAnotherColour)
{
    const std::string moving =
        "ClearBackground(BLACK);\n        DrawRectangle(100 + (int)(GetTime() * 997) % 300, 100,";
    edit({{"DrawRectangle(100, 100,", moving}});
    const Ran approved = approve();
    ASSERT_EQ(approved.status, 0) << approved.output;
    EXPECT_EQ(approved.output.find("approve: left out"), std::string::npos) << approved.output;
    EXPECT_TRUE(fs::exists(tree_ + "/tests/approved/first-frame.png"));
    EXPECT_TRUE(fs::exists(tree_ + "/tests/approved/later-frame.png"));
    EXPECT_NE(record().find("\"clock\": \"the tests' own"), std::string::npos) << record();
    for (int time = 1; time <= 2; ++time) {
        const Ran passed = check();
        EXPECT_EQ(passed.status, 0) << "run " << time << ":\n" << passed.output << differs();
    }
    edit({{"DrawRectangle(100, 100,", moving}, {"190, 33, 55", "30, 160, 90"}});
    const Ran failed = check("", {"window_test"}, kPictureCases);
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_NE(differs().find("the window does not show tests/approved/first-frame.png"), std::string::npos)
        << failed.output << differs();
}

// A crash is recorded as a crash, with its signal, not as a run that does
// not end: here the program's own null pointer, where no window opens.
TEST_F(Approve, AProgramThatCrashesWithoutADisplayIsRecordedAsACrash)
{
    edit({{"if (!IsWindowReady()) return 1;",
           "volatile int* volatile nowhere = nullptr;\n    if (!IsWindowReady()) *nowhere = 1;"}});
    const Ran approved = approve();
    ASSERT_EQ(approved.status, 0) << approved.output;
    EXPECT_NE(record().find("\"no display\": \"ends on SIGSEGV\""), std::string::npos) << record();
    EXPECT_NE(approved.output.find("no display     ends on SIGSEGV"), std::string::npos) << approved.output;
}

// The record is the program's, not the machine's: a program that opens the
// sound device, approved on this machine as it is, passes where the
// machine's sound is set up otherwise (a card named that is not there; a
// device that works), for the tests give every program a null sink of
// their own, and the sound library has nothing to complain of.
TEST_F(Approve, AProgramWithSoundHasTheSameRecordWhateverTheMachinesSound)
{
    edit({{"if (!IsWindowReady()) return 1;", "if (!IsWindowReady()) return 1;\n    InitAudioDevice();"}});
    const std::string homes = xh::tempDir(PROGRAM_PACKAGE "-homes");
    const std::vector<std::pair<std::string, std::string>> machines{
        {"another card", "pcm.!default { type hw card 7 }\nctl.!default { type hw card 7 }\n"},
        {"a device that works", "pcm.!default { type file slave.pcm \"null\" file \"/dev/null\" }\n"},
    };
    const Ran approved = approve("HOME='" + homes + "'");
    ASSERT_EQ(approved.status, 0) << approved.output;
    EXPECT_EQ(record().find("ALSA"), std::string::npos) << record();
    for (const auto& [name, asoundrc] : machines) {
        SCOPED_TRACE(name);
        const std::string home = homes + "/" + std::to_string(&name - &machines.front().first);
        fs::create_directory(home);
        std::ofstream(home + "/.asoundrc") << asoundrc;
        const Ran checked = check("HOME='" + home + "'");
        EXPECT_EQ(checked.status, 0) << checked.output << differs();
    }
    fs::remove_all(homes);
}

// A record that cannot be read is said, with where, and what to do; nothing is
// taken from it.
TEST_F(Approve, ARecordThatCannotBeReadIsSaidWithWhereAndWhatToDo)
{
    struct Damage {
        const char* name;
        const char* text;
        const char* said;
    };
    const Damage damages[] = {
        {"cut short", "{\n  \"title\": \"Vantorel\",\n  \"size\": \"500 x", "parse error at line 3"},
        {"a number for a text", "{\"title\": \"Vantorel\", \"size\": 500}", "\"size\" is not a text"},
        {"not an object", "[\"Vantorel\"]", "it is not an object"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::ofstream(tree_ + "/tests/approved/program.json", std::ios::trunc) << d.text;
        const Ran checked = check();
        EXPECT_NE(checked.status, 0) << checked.output;
        EXPECT_NE(checked.output.find("program.json cannot be read ("), std::string::npos) << checked.output;
        EXPECT_NE(checked.output.find(d.said), std::string::npos) << checked.output;
        EXPECT_NE(checked.output.find("run make approve to record it again"), std::string::npos) << checked.output;
    }
}

// A play, recorded by driving make play as a person plays it: the right
// arrow and F12, twice, then Escape. Its marked frames show the square moved
// by one press, then by two. It passes; a program whose key moves the square
// further fails, naming the play and the frame; make approve renews it, and
// it passes. One that ends at the first press no longer reaches the marks.
TEST_F(Approve, APlayRecordedWithMakePlayPassesAndAKeyThatMovesElsewhereFailsUntilApproved)
{
    const auto walking = [](int step) -> std::vector<std::pair<std::string, std::string>> {
        return {{"DrawRectangle(100, 100,", "ClearBackground(BLACK);\n        static int x = 100;\n        if "
                                            "(IsKeyPressed(KEY_RIGHT)) x += " +
                                                std::to_string(step) + ";\n        DrawRectangle(x, 100,"}};
    };
    edit(walking(20));
    const Ran approved = makeApprove();
    ASSERT_EQ(approved.status, 0) << approved.output;

    xh::Server person;
    xh::Process::Options o;
    o.program = "/usr/bin/make";
    o.args = {"-C", tree_, "play", "NAME=walk"};
    o.display = person.display();
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL="};
    xh::Process play(o);
    const Window win = xh::findWindow(person.dpy(), "Vantorel", std::chrono::seconds(120));
    ASSERT_NE(win, 0u) << play.out() << play.err();
    for (const unsigned long keysym : {XK_Right, XK_F12, XK_Right, XK_F12, XK_Escape})
        xh::pressKey(person.dpy(), win, keysym);
    const auto status = play.waitExit(std::chrono::seconds(120));
    const std::string said = play.out() + play.err();
    ASSERT_EQ(status, std::optional<int>(0)) << said;
    EXPECT_EQ(std::regex_search(said, std::regex("play: marked frame [0-9]+")), true) << said;
    EXPECT_NE(said.find("approve: the play walk, recorded in tests/approved/plays/walk:"), std::string::npos) << said;

    const play::Approved recorded = play::read(tree_ + "/tests/approved", "walk");
    ASSERT_EQ(recorded.error, "");
    ASSERT_EQ(recorded.marks.size(), 2u) << said;
    EXPECT_EQ(recorded.ending, "exits 0");
    // The square moved by the presses before each mark, and by no other.
    for (size_t i = 0; i < 2; ++i) {
        const auto picture = xh::Image::loadPng(recorded.dir + "/" + recorded.marks[i].picture);
        if (!picture) {
            ADD_FAILURE() << recorded.marks[i].picture << " is not in " << recorded.dir << "\n" << said;
            continue;
        }
        const int left = 100 + 20 * static_cast<int>(i + 1);
        EXPECT_EQ(picture->at(left, 120), kSketch.rgb()) << "mark " << i;
        EXPECT_NE(picture->at(left - 1, 120), kSketch.rgb()) << "mark " << i;
    }
    const Ran passed = check("", {"play_test"});
    EXPECT_EQ(passed.status, 0) << passed.output << differs();

    edit(walking(40));
    const Ran failed = check("", {"play_test"});
    EXPECT_NE(failed.status, 0) << failed.output;
    const std::string mark = "play walk, " + play::said(recorded.marks[0].frame, recorded.marks[0].seconds) +
                             ": the window does not show tests/approved/plays/walk/" + recorded.marks[0].picture;
    EXPECT_NE(differs().find(mark), std::string::npos) << mark << " not in\n" << differs();

    const Ran renewed = makeApprove();
    ASSERT_EQ(renewed.status, 0) << renewed.output;
    EXPECT_NE(renewed.output.find(recorded.marks[0].picture + ": "), std::string::npos) << renewed.output;
    const Ran again = check("", {"play_test"});
    EXPECT_EQ(again.status, 0) << again.output << differs();

    // A program that now ends at the first press reaches neither mark.
    edit({{"BeginDrawing();", "if (IsKeyPressed(KEY_RIGHT)) break;\n        BeginDrawing();"}});
    const Ran ended = check("", {"play_test"});
    EXPECT_NE(ended.status, 0) << ended.output;
    const std::string unreached = "play walk, " + play::said(recorded.marks[0].frame, recorded.marks[0].seconds) +
                                  ": the program no longer reaches this marked frame: it exits 0";
    EXPECT_NE(differs().find(unreached), std::string::npos) << unreached << " not in\n" << differs();
}
