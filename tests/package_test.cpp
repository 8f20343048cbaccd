// Installing like a desktop program: the installed layout, its metadata, the .deb.
#include "sketch_test.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// The status is what pclose returns, a wait status and not an exit code: on Linux a command that
// exits with 1 gives 256. Zero still means success, and -1 that the command could not be started
// or waited for.
struct Ran {
    int status;
    std::string output;
};

// The redirection is appended to the command text, so in a chain such as "cd X && cpack" it covers
// only the last command.
Ran run(const std::string& command)
{
    Ran r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Appending by count keeps any NUL bytes; a read of 0, at the end or on an error, stops the
    // loop.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    r.status = pclose(p);
    return r;
}

// Removal in the destructor also covers a test that a failed ASSERT leaves early. Declared first
// in a test, it is destroyed last, after any process running from the folder.
struct Scratch {
    Scratch() : path(xh::tempDir("vantorel-pkg")) {}
    ~Scratch() { fs::remove_all(path); }
    std::string path;
};

// Paths come back absolute as seen from the root: root/usr/bin/vantorel becomes
// "/usr/bin/vantorel". Directories are skipped, so empty ones left behind do not count.
std::set<std::string> filesBelow(const std::string& root)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert("/" + fs::relative(e.path(), root).string());
    return files;
}

// Both tests compare this set for equality, so a newly installed file fails them until it is
// listed here.
const std::set<std::string> kInstalled = {
    "/bin/vantorel",
    "/share/applications/vantorel.desktop",
    "/share/icons/hicolor/scalable/apps/vantorel.svg",
    "/share/metainfo/org.vantorel.vantorel.metainfo.xml",
};

std::set<std::string> under(const std::string& prefix)
{
    std::set<std::string> out;
    for (const auto& f : kInstalled) out.insert(prefix + f);
    return out;
}

}  // namespace

TEST(Install, PutsTheProgramMenuEntryIconAndMetadataUnderThePrefixAndRemovesThemAgain)
{
    Scratch dest;
    // DESTDIR goes in front of the prefix, so the files land in the scratch folder and not in the
    // real /usr/local.
    const Ran install = run("DESTDIR=" + dest.path + " cmake --install " BUILD_DIR " --prefix /usr/local");
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(filesBelow(dest.path), under("/usr/local"));
    EXPECT_TRUE((fs::status(dest.path + "/usr/local/bin/vantorel").permissions() & fs::perms::owner_exec) != fs::perms::none);

    const std::string share = dest.path + "/usr/local/share";
    const Ran desktop = run("desktop-file-validate " + share + "/applications/vantorel.desktop");
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    // The validator can print warnings and still exit with 0; empty output rules those out too.
    EXPECT_EQ(desktop.output, "");
    const Ran meta = run("appstreamcli validate --no-net " + share + "/metainfo/org.vantorel.vantorel.metainfo.xml");
    EXPECT_EQ(meta.status, 0) << meta.output;

    // What make uninstall removes: every file in the manifest, under DESTDIR; nothing is left.
    std::ifstream manifest(BUILD_DIR "/install_manifest.txt");
    // Manifest paths start at the prefix and lack DESTDIR, hence the folder put in front.
    for (std::string f; std::getline(manifest, f);) fs::remove(dest.path + f);
    EXPECT_TRUE(filesBelow(dest.path).empty());
}

TEST(Package, IsADebThatAsksForSystemLibrariesOnlyAndItsProgramRuns)
{
    Scratch work;
    const Ran pack = run("cd " BUILD_DIR " && cpack -B " + work.path);
    ASSERT_EQ(pack.status, 0) << pack.output;
    std::string deb;
    for (const auto& e : fs::directory_iterator(work.path))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << pack.output;
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    EXPECT_EQ(fs::path(deb).filename().string().rfind("vantorel_", 0), 0u) << deb;

    const Ran fields = run("dpkg-deb -f " + deb + " Package Architecture Depends");
    ASSERT_EQ(fields.status, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: vantorel"), std::string::npos) << fields.output;
    for (const char* dep : {"libc6", "libx11-6", "libgl1"})
        EXPECT_NE(fields.output.find(dep), std::string::npos) << "no " << dep << " in " << fields.output;
    for (const char* linkedIn : {"raylib", "glfw"})
        EXPECT_EQ(fields.output.find(linkedIn), std::string::npos) << linkedIn << " is linked in: " << fields.output;

    const std::string root = work.path + "/root";
    const Ran unpack = run("dpkg-deb -x " + deb + " " + root);
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    EXPECT_EQ(filesBelow(root), under("/usr"));

    xh::Server server;
    auto options = sketchOn(server.display());
    // Runs the unpacked binary instead of the one sketchOn chose.
    options.program = root + "/usr/bin/vantorel";
    xh::Process sketch(options);
    const Window win = xh::findWindow(server.dpy(), "Vantorel");
    ASSERT_NE(win, 0UL) << sketch.out();
    EXPECT_TRUE(showsSquare(firstFrame(server.dpy(), win), "packaged"));
    xh::requestClose(server.dpy(), win);
    EXPECT_EQ(sketch.waitExit(), 0);
}
