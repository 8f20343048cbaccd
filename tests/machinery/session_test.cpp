// The session's record and replay (runtime/session.c), as make watch uses
// them, on the tests' own program that moves (tests/machinery/walker.c),
// built as the edit loop builds it: a session walked with the keys is
// replayed into another build, which shows its own colour where the session
// was; a record it cannot read, a replay that crashes and one that no
// longer ends are each said, and none of them loses the session. Its music
// goes on where the session's clock has it, and the replay is silent.
#include <dlfcn.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "shell.h"
#include "sketch_test.h"
#include "walker.h"

using namespace walker;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Session : public ::testing::Test {
protected:
    void SetUp() override { dir_ = xh::tempDir(PROGRAM_PACKAGE "-session"); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string record() const { return dir_ + "/session"; }

    // A walker, recording into the record, and replaying it first if `replay`.
    std::unique_ptr<xh::Process> start(const char* program, bool replay, std::vector<std::string> env = {})
    {
        xh::Process::Options o;
        o.program = program;
        o.display = server_.display();
        o.hear = true;  // a sound device at a card's pace, which the tests hear
        o.env = std::move(env);
        o.env.push_back("VANTOREL_SESSION=" + record());
        if (replay) o.env.push_back("VANTOREL_REPLAY=" + record());
        return std::make_unique<xh::Process>(o);
    }

    std::optional<Seen> still(Window w, unsigned long colour) { return walker::still(server_.dpy(), w, colour); }
    bool walkPast(Window w, int x) { return walker::walkPast(server_.dpy(), w, x); }
    // T's line: the program's clock, as it read it.
    struct Clock {
        double time = -1, frame = -1;
        double music = -1, from = -1;  // where its music was, and its clock when the music began
    };
    Clock clockOf(xh::Process& p, Window w)
    {
        const size_t before = p.out().size();
        // GLFW takes a press within 20 ms of a release of the same key for
        // the X server's own repeat: a few frames go by between two presses.
        xh::Repaints(server_.dpy(), w).waitFor(3);
        xh::pressKey(server_.dpy(), w, XK_t);
        static const std::regex line(
            R"(walker: time ([0-9.]+) frame ([0-9.]+) at [0-9-]+ music ([0-9.]+) from ([0-9.]+))");
        std::smatch m;
        std::string out;
        const xh::Waiting waiting("the walker's line for T");
        xh::waitFor(
            [&] {
                out = p.out().substr(before);
                return std::regex_search(out, m, line);
            },
            30s);
        if (m.empty()) {
            ADD_FAILURE() << "no line for T; the walker said:\n" << p.out() << p.err();
            return {};
        }
        return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
    // A session of the walker's: walked past `x`, ended as make watch ends a window.
    std::optional<Seen> walked(int x, Clock* clock = nullptr, std::vector<std::string> env = {})
    {
        auto p = start(WALKER_RED, false, std::move(env));
        const Window w = windowOf(server_.dpy(), p->pid());
        if (w == 0 || !still(w, kRed) || !walkPast(w, x)) {
            ADD_FAILURE() << "the walker did not walk:\n" << p->out() << p->err();
            return std::nullopt;
        }
        const auto seen = still(w, kRed);
        // Asked until the session is longer than the new build's start, so
        // that a clock begun again cannot pass for one that went on.
        if (clock) do
                *clock = clockOf(*p, w);
            while (clock->time >= 0 && clock->time < 3);
        kill(p->pid(), SIGTERM);
        p->waitExit();
        return seen;
    }

    xh::Server server_{"640x480x24"};
    std::string dir_;
};

// A session walked with the keys, replayed into a build in another colour:
// its first frame shows the square where the session left it, in the new
// colour, with the marks the same random numbers placed; the clock goes on
// from where the session was; and the record that replay wrote replays the same.
TEST_F(Session, ANewBuildShowsItsOwnColourWhereTheSessionWasAndItsClockGoesOn)
{
    Clock before;
    const auto session = walked(120, &before);
    if (!session) FAIL();
    ASSERT_GT(before.time, 0) << "the walker did not say its clock";
    ASSERT_GE(before.time, 3);

    // The time between the two runs, as a rebuild takes it: the new build's
    // clock must not count it.
    std::this_thread::sleep_for(2s);
    auto green = start(WALKER_GREEN, true);
    const auto up = std::chrono::steady_clock::now();
    const Window w = windowOf(server_.dpy(), green->pid());
    ASSERT_NE(w, 0u) << green->err();
    const xh::Image first = xh::firstFrame(server_.dpy(), w, session->square + 5, kSquareRow);
    EXPECT_EQ(leftmost(first, kSquareRow, kGreen), session->square)
        << "the first frame of the new build is not where the session was\n"
        << green->err();
    const auto now = still(w, kGreen);
    if (!now) FAIL() << green->err();
    EXPECT_EQ(str(*now), str(*session)) << green->err();
    static const std::regex said(R"(session: replayed your session \(([0-9.]+) s, ([0-9,]+) frames\) in [0-9]+ ms)");
    std::smatch m;
    const std::string err = green->err();
    ASSERT_TRUE(std::regex_search(err, m, said)) << err;

    // Its clock goes on from the session's, and its first frames are a frame long.
    const Clock after = clockOf(*green, w);
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - up).count();
    EXPECT_GE(after.time, before.time) << "the clock started again\n" << green->out() << green->err();
    EXPECT_LT(after.time, before.time + since + 1) << "the clock counted the time between the two runs";
    EXPECT_LT(after.frame, 0.05) << "a frame's time is not a frame's";
    kill(green->pid(), SIGTERM);
    green->waitExit();

    auto again = start(WALKER_RED, true);
    const Window w2 = windowOf(server_.dpy(), again->pid());
    ASSERT_NE(w2, 0u) << again->err();
    const auto third = still(w2, kRed);
    if (!third) FAIL() << again->out() << again->err();
    EXPECT_EQ(str(*third), str(*session)) << "the record the replay wrote does not replay the same\n" << again->err();
}

// A record the build cannot read is said, and the program starts fresh,
// with nothing crashed and nothing hung.
TEST_F(Session, ARecordItCannotReadIsSaidAndTheProgramStartsFresh)
{
    ASSERT_TRUE(walked(60));
    const std::string good = bytes(record());
    ASSERT_GT(good.size(), 100u);
    struct Damage {
        const char* name;
        std::string text;
        const char* said;
    };
    std::string version = good, damaged = good;
    version[16] = 99;
    // The last frame's last byte: inside its events, so its length still holds and its check does not.
    damaged.back() = static_cast<char>(damaged.back() ^ 0x5A);
    const std::vector<Damage> damages{
        {"cut short", good.substr(0, good.size() - 3), "it is cut short; starting fresh"},
        {"not a record", "a text of someone's own\n", "it is not a session record; starting fresh"},
        {"another version", version, "was written by another version of its format (99, this build reads 2)"},
        {"damaged", damaged, "it is damaged; starting fresh"},
        {"empty", "", "it is not a session record; starting fresh"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        {
            std::ofstream out(record(), std::ios::binary | std::ios::trunc);
            out << d.text;
        }
        auto p = start(WALKER_GREEN, true);
        const Window w = windowOf(server_.dpy(), p->pid());
        ASSERT_NE(w, 0u) << p->err();
        const auto seen = still(w, kGreen);
        if (!seen) FAIL() << p->err();
        EXPECT_EQ(seen->square, kStartX) << "it did not start fresh";
        EXPECT_NE(p->err().find(d.said), std::string::npos) << p->err();
        xh::pressKey(server_.dpy(), w, XK_Escape);
        EXPECT_EQ(ending(*p), "exits 0") << p->err();
    }
}

// A replay whose new code crashes ends as a crash does, and leaves the
// record it replayed as it was, for the next build's replay; one whose code
// waits in a frame for what the session never gave it is cut off at its
// bound, said, and goes on live from there.
TEST_F(Session, AReplayThatCrashesKeepsTheRecordAndOneThatNoLongerEndsGoesLive)
{
    const auto session = walked(120);
    if (!session) FAIL();
    const std::string kept = bytes(record());

    auto crashing = start(WALKER_RED, true, {"WALKER_CRASH_PAST=80"});
    EXPECT_EQ(ending(*crashing), "ends on SIGSEGV") << crashing->err();
    EXPECT_EQ(bytes(record()), kept) << "the crash changed the record";

    auto waiting = start(WALKER_RED, true, {"WALKER_WAIT_PAST=80", "VANTOREL_REPLAY_BOUND=2"});
    const Window w = windowOf(server_.dpy(), waiting->pid(), 60s);
    ASSERT_NE(w, 0u) << waiting->err();
    const auto seen = still(w, kRed);
    if (!seen) FAIL() << waiting->err();
    EXPECT_GE(seen->square, 80);
    EXPECT_LT(seen->square, session->square) << "the replay went on past its bound";
    EXPECT_NE(waiting->err().find("the replay was cut off after 2."), std::string::npos) << waiting->err();
    EXPECT_NE(waiting->err().find("the new code waits for what the session never gave it"), std::string::npos)
        << waiting->err();
    EXPECT_TRUE(waiting->running());
}

// The music goes on from where the session's clock has it, not where the
// replay, which ran in an instant, left it.
TEST_F(Session, TheMusicGoesOnFromWhereTheSessionsClockHasIt)
{
    const std::vector<std::string> music{"WALKER_MUSIC=1"};
    Clock before;
    ASSERT_TRUE(walked(120, &before, music));
    ASSERT_GE(before.music, 0) << "the walker did not say where its music was";

    auto green = start(WALKER_GREEN, true, music);
    const Window w = windowOf(server_.dpy(), green->pid());
    ASSERT_NE(w, 0u) << green->err();
    const Clock after = clockOf(*green, w);
    ASSERT_GE(after.time, before.time) << green->out() << green->err();
    EXPECT_NEAR(after.music, after.time - after.from, 0.3) << "the music is not where the session's clock has it\n"
                                                           << green->out() << green->err();
}

// A replay makes no sound: the sound device plays silence from its start
// until the first live frame, and the music after it. A sound the session
// played long ago, which the replay played again in silence, is not heard
// once the program goes live; a sound played live is.
TEST_F(Session, AReplayIsSilentASoundOfLongAgoIsNotHeardAfterItAndOnePlayedLiveIs)
{
    // The tests hear the device through ALSA; without its library, raylib
    // plays into a device of its own, which nothing outside hears.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
    if (!alsa) GTEST_SKIP() << "no ALSA library (libasound2) to hear the sound device through";
    dlclose(alsa);
    const auto sounds = [](const xh::Process& p) {
        const auto heard = p.heard();
        return std::count_if(heard.begin(), heard.end(), [](const xh::Process::Heard& h) { return h.sound; });
    };

    // Held in its replay for 2 s by a wait the session never ended: all
    // that time is the replay's, which must be silent. Its first second as
    // the tests heard it, read no sooner than played, is the replay's
    // whatever the tests' own delay in starting to listen.
    const std::vector<std::string> music{"WALKER_MUSIC=1"};
    ASSERT_TRUE(walked(120, nullptr, music));
    std::vector<std::string> held = music;
    held.insert(held.end(), {"WALKER_WAIT_PAST=80", "VANTOREL_REPLAY_BOUND=2"});
    auto waiting = start(WALKER_GREEN, true, held);
    {
        const xh::Waiting listening("the replay's first second of sound");
        ASSERT_TRUE(xh::waitFor(
            [&] {
                const auto heard = waiting->heard();
                return !heard.empty() && heard.back().at - heard.front().at >= 1000ms;
            },
            60s))
            << "the sound device played nothing to the tests' ears\n"
            << waiting->err();
    }
    const auto replayed = waiting->heard();
    const auto loud = std::find_if(replayed.begin(), replayed.end(), [&](const xh::Process::Heard& h) {
        return h.sound && h.at - replayed.front().at <= 1000ms;
    });
    EXPECT_TRUE(loud == replayed.end()) << "the replay was heard, " << (loud->at - replayed.front().at) / 1ms
                                        << " ms after the device began\n"
                                        << waiting->err();
    {
        const xh::Waiting listening("the music once the program went live");
        EXPECT_TRUE(xh::waitFor([&] { return sounds(*waiting) > 0; }, 30s)) << "no sound after the replay went live\n"
                                                                            << waiting->err();
    }
    waiting.reset();

    // A beep at the walk's start, seconds before the session's end.
    const std::vector<std::string> beep{"WALKER_BEEP=1"};
    Clock before;
    ASSERT_TRUE(walked(120, &before, beep));
    auto green = start(WALKER_GREEN, true, beep);
    const Window w = windowOf(server_.dpy(), green->pid());
    ASSERT_NE(w, 0u) << green->err();
    {
        const xh::Waiting listening("a second of the sound device after the replay");
        ASSERT_TRUE(xh::waitFor(
            [&] {
                return green->err().find("session: replayed your session") != std::string::npos &&
                       green->heard().size() >= 60;
            },
            60s))
            << "the sound device played nothing to the tests' ears\n"
            << green->err();
    }
    EXPECT_EQ(sounds(*green), 0) << "a beep of the session's was heard after the replay\n" << green->err();
    ASSERT_TRUE(walker::walkPast(server_.dpy(), w, 200, kGreen)) << green->err();
    {
        const xh::Waiting listening("the beep of a live press");
        EXPECT_TRUE(xh::waitFor([&] { return sounds(*green) > 0; }, 30s)) << "a live press was not heard\n"
                                                                          << green->err();
    }
}

}  // namespace
