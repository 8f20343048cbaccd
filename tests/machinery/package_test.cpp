// Installing like a desktop program: the installed layout, its metadata, the .deb.
#include "shell.h"
#include "sketch_test.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() : path(xh::tempDir(PROGRAM_PACKAGE "-pkg")) {}
    ~Scratch() { fs::remove_all(path); }
    std::string path;
};

std::set<std::string> filesBelow(const std::string& root)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.insert("/" + fs::relative(e.path(), root).string());
    return files;
}

// Named as program.cmake names the program.
const std::string kPackage = PROGRAM_PACKAGE;
const std::set<std::string> kInstalled = {
    "/bin/" + kPackage,
    "/share/applications/" + kPackage + ".desktop",
    "/share/icons/hicolor/scalable/apps/" + kPackage + ".svg",
    std::string("/share/metainfo/") + PROGRAM_ID + ".metainfo.xml",
    "/share/doc/" + kPackage + "/copyright",
    "/share/doc/" + kPackage + "/changelog.gz",
    "/share/man/man1/" + kPackage + ".1.gz",
#ifdef LINTIAN_OVERRIDES
    "/share/lintian/overrides/" + kPackage,
#endif
};

// The program's own files, as they are in the tree's assets/ (a dot file,
// or one in a dot folder, is not one), installed where the program finds them.
std::set<std::string> assetsOfTheTree()
{
    std::set<std::string> out;
    const fs::path assets = SOURCE_DIR "/assets";
    if (!fs::is_directory(assets)) return out;
    for (const auto& e : fs::recursive_directory_iterator(assets)) {
        const std::string name = fs::relative(e.path(), assets).string();
        if (!e.is_directory() && name[0] != '.' && name.find("/.") == std::string::npos)
            out.insert("/share/" PROGRAM_PACKAGE "/assets/" + name);
    }
    return out;
}

std::set<std::string> under(const std::string& prefix)
{
    std::set<std::string> out;
    for (const auto& f : kInstalled) out.insert(prefix + f);
    for (const auto& f : assetsOfTheTree()) out.insert(prefix + f);
    return out;
}

// What is wrong with the modes below `root`: folders and programs 0755, other files 0644.
std::string wrongModes(const std::string& root)
{
    std::string wrong;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto mode = static_cast<unsigned>(e.symlink_status().permissions()) & 07777u;
        const bool program = e.path().parent_path().filename() == "bin";
        const unsigned want = e.is_directory() || program ? 0755u : 0644u;
        if (mode == want) continue;
        char line[64];
        std::snprintf(line, sizeof line, "%04o, want %04o: ", mode, want);
        wrong += line + fs::relative(e.path(), root).string() + "\n";
    }
    return wrong;
}

// Under a Debian 13 login's umask, where folders would be 0775 if left to it.
constexpr const char* kLoginUmask = "umask 0002 && ";

}  // namespace

TEST(Install, PutsTheProgramMenuEntryIconAndMetadataUnderThePrefixAndRemovesThemAgain)
{
    Scratch dest;
    // make install and make uninstall themselves, on what this build folder holds.
    const std::string make = "make -C " SOURCE_DIR " BUILD=" BUILD_DIR " PREFIX=/usr/local DESTDIR=" + dest.path + " ";
    const Ran install = run(kLoginUmask + make + "install");
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(filesBelow(dest.path), under("/usr/local"));
    EXPECT_EQ(wrongModes(dest.path + "/usr/local"), "");

    const std::string share = dest.path + "/usr/local/share";
    const Ran desktop = run("desktop-file-validate " + share + "/applications/" PROGRAM_PACKAGE ".desktop");
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "");
    // Every problem but the one the package's lintian override explains: no homepage, since there is none yet.
    const Ran meta = run("appstreamcli validate --no-net " + share + "/metainfo/" PROGRAM_ID ".metainfo.xml");
    std::string problems;
    for (const auto& line : xh::lines(meta.output))
        if ((line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) &&
            line.find("url-homepage-missing") == std::string::npos)
            problems += line + "\n";
    EXPECT_EQ(problems, "") << meta.output;
    EXPECT_TRUE(meta.status == 0 || meta.output.find("url-homepage-missing") != std::string::npos) << meta.output;

    const Ran uninstall = run(make + "uninstall");
    ASSERT_EQ(uninstall.status, 0) << uninstall.output;
    EXPECT_EQ(filesBelow(dest.path), std::set<std::string>{}) << uninstall.output;
}

// The README's order on a fresh clone: make alone, then make install, gives
// every file, though nothing but make has run there.
TEST(Install, AfterMakeAloneOnAFreshCloneInstallsEveryFile)
{
    Scratch tree;
    const std::string src = tree.path + "/src", dest = tree.path + "/dest";
    const Ran copy =
        run("mkdir " + src + " && " SOURCE_DIR "/tests/machinery/sources.sh " SOURCE_DIR " | tar -C " + src + " -xf -");
    ASSERT_EQ(copy.status, 0) << copy.output;
    // On the libraries this build was made on, not a set-up of its own.
    const Ran make = run("make -C " + src + " CMAKE_PREFIX_PATH='" CMAKE_PREFIX "'");
    ASSERT_EQ(make.status, 0) << make.output;
    const Ran install = run("make -C " + src + " install PREFIX=/usr/local DESTDIR=" + dest);
    ASSERT_EQ(install.status, 0) << install.output;
    EXPECT_EQ(filesBelow(dest), under("/usr/local"));
}

// The .deb, made once per test process by CPack from this build folder, and unpacked.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work = new Scratch;
        const Ran pack = run(std::string(kLoginUmask) + "cd " BUILD_DIR " && cpack -B " + work->path);
        ASSERT_EQ(pack.status, 0) << pack.output;
        for (const auto& e : fs::directory_iterator(work->path))
            if (e.path().extension() == ".deb") deb = e.path().string();
        ASSERT_FALSE(deb.empty()) << pack.output;
        root = work->path + "/root";
        const Ran unpack = run("dpkg-deb -x " + deb + " " + root);
        ASSERT_EQ(unpack.status, 0) << unpack.output;
    }
    static void TearDownTestSuite() { delete work; }
    void SetUp() override { ASSERT_FALSE(deb.empty()) << "no package was made"; }

    static inline Scratch* work = nullptr;
    static inline std::string deb, root;
};

TEST_F(Package, IsADebThatAsksForSystemLibrariesOnlyAndItsProgramRuns)
{
    EXPECT_EQ(fs::path(deb).filename().string().rfind(PROGRAM_PACKAGE "_", 0), 0u) << deb;
    const Ran fields = run("dpkg-deb -f " + deb + " Package Architecture Depends");
    ASSERT_EQ(fields.status, 0) << fields.output;
    EXPECT_NE(fields.output.find("Package: " PROGRAM_PACKAGE), std::string::npos) << fields.output;
    for (const char* dep : {"libc6", "libx11-6", "libgl1"})
        EXPECT_NE(fields.output.find(dep), std::string::npos) << "no " << dep << " in " << fields.output;
    for (const char* linkedIn : {"raylib", "glfw"})
        EXPECT_EQ(fields.output.find(linkedIn), std::string::npos) << linkedIn << " is linked in: " << fields.output;
    // Each package once: what dpkg-shlibdeps finds is not named again by hand.
    const std::string depends = fields.output.substr(fields.output.find("Depends: ") + 9);
    std::map<std::string, int> named;
    std::istringstream items(depends);
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        EXPECT_EQ(++named[name], 1) << name << " is named twice in Depends: " << depends;
    }
    EXPECT_EQ(filesBelow(root), under("/usr"));

    ASSERT_TRUE(haveARecord());
    xh::Server server(screenFor());
    auto options = sketchOn(server.display());
    options.program = root + "/usr/bin/" PROGRAM_PACKAGE;
    xh::Process sketch(options);
    const Window win = xh::findWindow(server.dpy(), kApproved.title);
    ASSERT_NE(win, 0UL) << sketch.out();
    EXPECT_TRUE(showsApproved(firstFrame(server.dpy(), win), "packaged"));
    xh::requestClose(server.dpy(), win);
    if (const auto status = Approved::exitStatus(kApproved.closeControl)) EXPECT_EQ(sketch.waitExit(), status);
}

TEST_F(Package, LintianFindsNoErrorOrWarning)
{
    // lintian leaves a file of its own in its temporary folder after each run.
    const Scratch scratch;
    const Ran lintian = run("TMPDIR='" + scratch.path + "' lintian " + deb);
    std::string faults;
    for (const auto& line : xh::lines(lintian.output))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
    EXPECT_EQ(faults, "");
    EXPECT_EQ(lintian.status, 0) << lintian.output;
}

namespace {

// A Debian machine-readable copyright file, as paragraphs of fields; a field's
// continuation lines are kept in its value. Empty when a line fits no field.
using Paragraph = std::map<std::string, std::string>;
std::vector<Paragraph> dep5(const std::string& text, std::string& error)
{
    std::vector<Paragraph> out;
    Paragraph p;
    std::string last;
    int number = 0;
    for (const auto& line : xh::lines(text)) {
        ++number;
        if (line.empty()) {
            if (!p.empty()) out.push_back(p);
            p.clear();
            last.clear();
        } else if (line[0] == ' ' && !last.empty()) {
            p[last] += "\n" + line.substr(1);
        } else if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0 && line[0] != ' ') {
            last = line.substr(0, colon);
            if (p.count(last)) error = "line " + std::to_string(number) + ": " + last + " twice";
            p[last] = line.substr(colon + 1);
        } else {
            error = "line " + std::to_string(number) + " is neither a field nor a continuation: " + line;
            return {};
        }
    }
    if (!p.empty()) out.push_back(p);
    return out;
}

std::string trimmed(std::string s)
{
    s.erase(0, s.find_first_not_of(" \n"));
    s.erase(s.find_last_not_of(" \n") + 1);
    return s;
}

}  // namespace

TEST_F(Package, CopyrightHasAParagraphWithLicenceTextForEveryComponentLinkedIn)
{
    std::ifstream in(root + "/usr/share/doc/" PROGRAM_PACKAGE "/copyright");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto paragraphs = dep5(text.str(), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(paragraphs.empty());
    EXPECT_EQ(trimmed(paragraphs[0].count("Format") ? paragraphs[0].at("Format") : ""),
              "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

    std::map<std::string, Paragraph> byFiles;
    for (const auto& p : paragraphs) {
        if (!p.count("Files")) continue;
        byFiles[trimmed(p.at("Files"))] = p;
        EXPECT_TRUE(p.count("Copyright") && !trimmed(p.at("Copyright")).empty()) << p.at("Files") << ": no Copyright";
        ASSERT_TRUE(p.count("License")) << p.at("Files") << ": no License";
        // The name on the first line, then the text itself.
        EXPECT_NE(p.at("License").find('\n'), std::string::npos) << p.at("Files") << ": a licence without its text";
    }
    ASSERT_TRUE(byFiles.count("*")) << "no paragraph for the project's own files";
    EXPECT_EQ(trimmed(byFiles["*"].at("License").substr(0, byFiles["*"].at("License").find('\n'))), "Zlib");

#ifdef LINKED_COMPONENTS
    // What the set-up saw the compiler build into the static libraries.
    std::ifstream components(LINKED_COMPONENTS);
    int n = 0;
    for (std::string c; std::getline(components, c); ++n) EXPECT_TRUE(byFiles.count(c)) << "no paragraph for " << c;
    EXPECT_GE(n, 2) << "raylib and GLFW at least";
#endif
}

TEST(ManualPage, RendersWithoutAWarning)
{
    const Ran groff = run("groff -man -ww -z " BUILD_DIR "/" PROGRAM_PACKAGE ".1");
    EXPECT_EQ(groff.status, 0) << groff.output;
    EXPECT_EQ(groff.output, "");
}
