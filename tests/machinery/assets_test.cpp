// A file of the user's own in assets/, as a person adds one: a copy of this
// tree (on its .deps/) whose main.cpp loads assets/fixture.png and draws it
// beside the square, built for the target under test. Its program finds the
// file from the tree's root, from another folder, copied with assets/ into a
// folder named outside ASCII, and installed; the .deb and the zip carry it.
// And the unchanged sketch has no lookup built in.
#include <X11/keysym.h>

#include <fstream>
#include <sstream>

#include "shell.h"
#include "sketch_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const bool kWindows = kTarget == "windows";
const std::string kProgram = kWindows ? PROGRAM_PACKAGE ".exe" : PROGRAM_PACKAGE;

// The sketch, made to load and draw the fixture as a person would write it;
// empty if its lines are no longer where this puts them.
std::string withFixture(std::string sketch)
{
    const std::string ready = "    if (!IsWindowReady()) return 1;\n", end = "        EndDrawing();\n";
    const size_t at = sketch.find(ready);
    if (at == std::string::npos || sketch.find(end) == std::string::npos) return {};
    sketch.insert(at + ready.size(), "    Texture2D fixture = LoadTexture(\"assets/fixture.png\");\n"
                                     "    UnloadFileText(LoadFileText(\"assets/words.txt\"));\n");
    sketch.insert(sketch.find(end), "        DrawTexture(fixture, 300, 300, WHITE);\n");
    return sketch;
}

class Assets : public ::testing::Test {
protected:
    // One build of the fixture for every case: the copy, its picture, and the target's build.
    static void SetUpTestSuite()
    {
        tree_ = xh::tempDir(PROGRAM_PACKAGE "-assets");
        std::string why;
        if (run("'" SOURCE_DIR "/tests/machinery/sources.sh' '" SOURCE_DIR "' --sketch | tar -C '" + tree_ + "' -xf -")
                .status != 0)
            why = "could not copy the source tree";
        fs::create_symlink(SOURCE_DIR "/.deps", tree_ + "/.deps");
        // The machinery's own sketch, whatever main.cpp has become, and only the fixture's files.
        const std::string sketch = withFixture(readFile(tree_ + "/main.cpp"));
        if (sketch.empty())
            why = "tests/machinery/sketch.cpp has no IsWindowReady line and EndDrawing line to draw the fixture beside";
        std::ofstream(tree_ + "/main.cpp") << sketch;
        xh::Image picture{fixture::kSize, fixture::kSize, {}};
        for (int y = 0; y < fixture::kSize; ++y)
            for (int x = 0; x < fixture::kSize; ++x) picture.pixels.push_back(fixture::at(x, y));
        fs::create_directory(tree_ + "/assets");
        if (!picture.savePng(tree_ + "/assets/fixture.png")) why = "could not write assets/fixture.png";
        std::ofstream(tree_ + "/assets/words.txt") << "read as text\n";
        // A dot file is not one of the program's (an editor's, say).
        std::ofstream(tree_ + "/assets/.fixture.png.swp") << "not an asset";

        const std::string preset = kTarget == "native" ? "default" : kTarget;
        build_ = tree_ + "/" + (kTarget == "native" ? "build" : "build-" + kTarget);
        const std::string targets = kWindows ? PROGRAM_PACKAGE " installer" : PROGRAM_PACKAGE " docs";
        const Ran built = run("cd '" + tree_ + "' && cmake --preset " + preset +
                              " -DBUILD_TESTING=OFF >/dev/null && cmake --build '" + build_ + "' --target " + targets +
                              " -j 4 && cmake --install '" + build_ + "' --prefix '" + tree_ + "/installed'");
        if (built.status != 0) why = "the fixture did not build:\n" + built.output;
        why_ = why;
    }
    static void TearDownTestSuite() { fs::remove_all(tree_); }
    void SetUp() override
    {
        skipWhereItCannotHold();
        ASSERT_EQ(why_, "");
    }

    // The program shows the square and the fixture, and raylib logs the file
    // found at a path that ends in `found`; Escape ends it with 0.
    static void shown(xh::Process::Options o, const std::string& found)
    {
        xh::Server server;
        o.display = server.display();
        xh::Process p(o);
        const Window w = xh::findWindow(server.dpy(), kSketch.title, 120s);
        ASSERT_NE(w, 0UL) << "no window\n" << p.out() << p.err();
        EXPECT_EQ(fixture::mismatch(sketchFrame(server.dpy(), w)), "") << p.out();
        xh::pressKey(server.dpy(), w, XK_Escape);
        EXPECT_EQ(p.waitExit(60s), 0) << p.out() << p.err();
        // The picture through LoadFileData's callback, the text through LoadFileText's.
        const std::string out = p.out(), words = found.substr(0, found.rfind('/') + 1) + "words.txt";
        for (const auto& [what, want] :
             {std::pair{std::string("File"), found}, std::pair{std::string("Text file"), words}}) {
            const std::regex loaded("INFO: FILEIO: \\[(.*)\\] " + what + " loaded successfully");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(out, m, loaded)) << "raylib logged no " << what << " loaded:\n" << out;
            const std::string path = std::regex_replace(m[1].str(), std::regex(R"(\\)"), "/");
            EXPECT_TRUE(path.size() >= want.size() && path.compare(path.size() - want.size(), want.size(), want) == 0)
                << "loaded from " << m[1] << ", want a path ending in " << want;
        }
    }

    static std::string tree_, build_, why_;
};
std::string Assets::tree_, Assets::build_, Assets::why_;

// As make run starts it: from the tree's root, where assets/ is.
TEST_F(Assets, FoundFromTheTreesRoot)
{
    auto o = programOn(build_ + "/" + kProgram, std::nullopt);
    o.cwd = tree_;
    shown(o, "assets/fixture.png");
}

// As an IDE starts it: the build tree's program, in a folder of the IDE's choosing.
TEST_F(Assets, FoundBesideTheBuildTreesProgramFromAnotherFolder)
{
    shown(programOn(build_ + "/" + kProgram, std::nullopt),
          fs::path(build_).filename().string() + "/assets/fixture.png");
}

// A user's own folder: Windows reads it through the wide path, not the ANSI code page.
TEST_F(Assets, FoundBesideTheProgramInAFolderNamedOutsideAscii)
{
    const std::string dir = xh::tempDir(PROGRAM_PACKAGE "-assets-copy"), named = dir + "/Игры ∞ Ünïcødé";
    fs::create_directories(named);
    fs::copy_file(build_ + "/" + kProgram, named + "/" + kProgram);
    fs::copy(tree_ + "/assets", named + "/assets");
    shown(programOn(named + "/" + kProgram, std::nullopt), "Игры ∞ Ünïcødé/assets/fixture.png");
    fs::remove_all(dir);
}

// Installed (make install, or the zip unpacked), started from another folder.
TEST_F(Assets, FoundInstalled)
{
    const std::string installed = tree_ + "/installed";
    if (kWindows) {
        EXPECT_TRUE(fs::exists(installed + "/assets/fixture.png"));
        EXPECT_FALSE(fs::exists(installed + "/assets/.fixture.png.swp")) << "a dot file was installed";
        shown(programOn(installed + "/" PROGRAM_PACKAGE ".exe", std::nullopt), "installed/assets/fixture.png");
        return;
    }
    EXPECT_FALSE(fs::exists(installed + "/share/" PROGRAM_PACKAGE "/assets/.fixture.png.swp"))
        << "a dot file was installed";
    shown(programOn(installed + "/bin/" PROGRAM_PACKAGE, std::nullopt),
          "installed/bin/../share/" PROGRAM_PACKAGE "/assets/fixture.png");
}

// The .deb (native and arm64) and the zip and the installer (Windows) carry
// them; lintian finds nothing in the .deb.
TEST_F(Assets, ThePackageCarriesThem)
{
    // The arm64 .deb's Depends are worked out from its sysroot, as make package-arm64 does.
    const std::string cross = kTarget == "arm64" ? "DEB_HOST_ARCH=arm64 DPKG_ADMINDIR='" SOURCE_DIR
                                                   "/.deps/arm64-sysroot/var/lib/dpkg' "
                                                 : "";
    const Ran packed = run("cd '" + build_ + "' && umask 0022 && " + cross + "cpack");
    ASSERT_EQ(packed.status, 0) << packed.output;
    if (kWindows) {
        const Ran listed = run("cmake -E tar tf '" + build_ + "'/" PROGRAM_PACKAGE "-*-windows-x86_64.zip");
        EXPECT_NE(listed.output.find("-windows-x86_64/assets/fixture.png"), std::string::npos) << listed.output;
        // The installer, installed from the Start menu and uninstalled, under Wine.
        const Ran installer = run("VANTOREL_WINE_DIR='" + fs::path(VANTOREL_PROGRAM).parent_path().string() +
                                  "/wine' '" SOURCE_DIR "/tests/machinery/windows.sh' Assets '" + tree_ + "' '" +
                                  build_ + "' '" PROBE "' 2>&1");
        EXPECT_EQ(installer.status, 0) << installer.output;
        return;
    }
    const Ran listed = run("dpkg-deb -c '" + build_ + "'/" PROGRAM_PACKAGE "_*.deb");
    EXPECT_NE(listed.output.find("./usr/share/" PROGRAM_PACKAGE "/assets/fixture.png"), std::string::npos)
        << listed.output;
    // (lintian leaves a file of its own in its temporary folder.)
    const Ran lintian = run("TMPDIR='" + tree_ + "' lintian '" + build_ + "'/" PROGRAM_PACKAGE "_*.deb");
    std::string faults;
    for (const auto& line : xh::lines(lintian.output))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
    EXPECT_EQ(faults, "");
}

// With no assets/, the program is built as it always was: nothing of the lookup in it.
TEST(NoAssets, AProgramWithoutThemHasNoLookupBuiltIn)
{
    if (kWindows) GTEST_SKIP() << "the Windows lookup has no text of its own to look for";
    if (fs::is_directory(SOURCE_DIR "/assets") && !fs::is_empty(SOURCE_DIR "/assets"))
        GTEST_SKIP() << "this tree's program has files in assets/, so it has the lookup built in";
    const std::string program = readFile(VANTOREL_PROGRAM);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.find("/../share/" PROGRAM_PACKAGE "/"), std::string::npos)
        << "the unchanged sketch has the lookup built in";
}

}  // namespace
