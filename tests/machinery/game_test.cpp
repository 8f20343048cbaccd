// A program brought from elsewhere, as it comes: the tests' own C game
// (tests/machinery/game/: two source files and a header, C's own idioms, a
// 1200 x 800 window, a JPEG, a 2048 x 2048 PNG and a sound in resources/),
// put in a copy of this tree (on its .deps/) in place of main.cpp and built
// for the target under test, unchanged. It runs from the tree's root, and
// installed; its package carries its files.
#include <X11/keysym.h>

#include "game.h"
#include "shell.h"
#include "sketch_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const bool kWindows = kTarget == "windows";
const std::string kProgram = kWindows ? PROGRAM_PACKAGE ".exe" : PROGRAM_PACKAGE;
const std::vector<game::Point> kPicture = game::points(SOURCE_DIR "/tests/machinery/game/picture.txt");

class Game : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tree_ = xh::tempDir(PROGRAM_PACKAGE "-game");
        std::string why;
        if (run("'" SOURCE_DIR "/tests/machinery/sources.sh' '" SOURCE_DIR "' --sketch | tar -C '" + tree_ + "' -xf -")
                .status != 0)
            why = "could not copy the source tree";
        fs::create_symlink(SOURCE_DIR "/.deps", tree_ + "/.deps");
        fs::remove(tree_ + "/main.cpp");
        for (const char* name : {"main.c", "board.c", "board.h"})
            fs::copy_file(SOURCE_DIR "/tests/machinery/game/" + std::string(name), tree_ + "/" + name);
        if (const Ran made = run("'" GAME_FILES "' '" + tree_ + "'"); made.status != 0)
            why = "could not make the game's files:\n" + made.output;

        const std::string preset = kTarget == "native" ? "default" : kTarget;
        build_ = tree_ + "/" + (kTarget == "native" ? "build" : "build-" + kTarget);
        const Ran built = run("cd '" + tree_ + "' && cmake --preset " + preset +
                              " -DBUILD_TESTING=OFF >/dev/null && cmake --build '" + build_ + "' --target " +
                              (kWindows ? PROGRAM_PACKAGE : PROGRAM_PACKAGE " docs") + " -j 4 && cmake --install '" +
                              build_ + "' --prefix '" + tree_ + "/installed'");
        if (why.empty() && built.status != 0) why = "the game did not build as it is:\n" + built.output;
        why_ = why;
    }
    static void TearDownTestSuite() { fs::remove_all(tree_); }
    void SetUp() override
    {
        skipWhereItCannotHold();
        ASSERT_EQ(why_, "");
    }

    // The game's window at its size and title shows its picture, and Escape ends it with 0.
    static void shown(xh::Process::Options o)
    {
        xh::Server server("1600x1200x24");
        o.display = server.display();
        xh::Process p(o);
        const Window w = xh::findWindow(server.dpy(), game::kTitle, 120s);
        ASSERT_NE(w, 0UL) << "no window titled " << game::kTitle << "\n" << p.out() << p.err();
        XWindowAttributes a;
        XGetWindowAttributes(server.dpy(), w, &a);
        EXPECT_EQ(std::to_string(a.width) + " x " + std::to_string(a.height),
                  std::to_string(game::kWidth) + " x " + std::to_string(game::kHeight));
        // Its first frames may still be the black raylib clears to.
        std::string wrong;
        xh::waitFor(
            [&] {
                const xh::Image img = xh::capture(server.dpy(), w);
                if (img.width != game::kWidth || img.height != game::kHeight) return false;
                wrong = game::mismatch(kPicture, [&](int x, int y) { return img.at(x, y); });
                return wrong.empty();
            },
            60s, 50ms);
        EXPECT_EQ(wrong, "") << p.out() << p.err();
        xh::pressKey(server.dpy(), w, XK_Escape);
        EXPECT_EQ(p.waitExit(60s), 0) << p.out() << p.err();
    }

    static std::string tree_, build_, why_;
};
std::string Game::tree_, Game::build_, Game::why_;

// As make run starts it, from the tree's root, where resources/ is.
TEST_F(Game, RunsUnchangedFromTheTreesRoot)
{
    auto o = programOn(build_ + "/" + kProgram, std::nullopt);
    o.cwd = tree_;
    shown(o);
}

// Installed (make install, or the zip unpacked), started from another folder;
// the package carries resources/ too.
TEST_F(Game, FindsItsResourcesInstalledAndPackaged)
{
    const std::string installed = tree_ + "/installed";
    shown(programOn(installed + (kWindows ? "/" PROGRAM_PACKAGE ".exe" : "/bin/" PROGRAM_PACKAGE), std::nullopt));
    const std::string cross = kTarget == "arm64" ? "DEB_HOST_ARCH=arm64 DPKG_ADMINDIR='" SOURCE_DIR
                                                   "/.deps/arm64-sysroot/var/lib/dpkg' "
                                                 : "";
    const Ran packed = run("cd '" + build_ + "' && umask 0022 && " + cross + "cpack");
    ASSERT_EQ(packed.status, 0) << packed.output;
    const Ran listed = run(kWindows ? "cmake -E tar tf '" + build_ + "'/" PROGRAM_PACKAGE "-*-windows-x86_64.zip"
                                    : "dpkg-deb -c '" + build_ + "'/" PROGRAM_PACKAGE "_*.deb");
    // The installer's files are those its script is given (the Assets case runs one under Wine).
    const std::string script = kWindows ? readFile(build_ + "/assets-install.nsh") : "";
    for (const char* name : {"resources/photo.jpg", "resources/big.png", "resources/tone.wav"}) {
        EXPECT_NE(listed.output.find(name), std::string::npos) << name << " not in\n" << listed.output;
        if (kWindows)
            EXPECT_NE(script.find(std::string("/") + name + "\""), std::string::npos)
                << name << " not in the installer's\n"
                << script;
    }
}

}  // namespace
