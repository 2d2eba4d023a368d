// The choice between a portable launcher (everything in its own folder) and an installed one
// (assets from share/, engine and builds in the XDG data folder, settings in the XDG config
// folder), on real folders.
#include "platform/posix/launcher_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each case gets a throwaway program tree under /tmp, in which bin/ exists and the share folder is
// only a path until a test creates it. The tests fill the tree, pass bin/ and the values of the
// XDG data, XDG config and home variables to launcher_folders_choose, and compare the flag and
// paths it fills in. The first test varies the tree and keeps the variables fixed; the second
// keeps an installed tree and varies the variables.
struct Prefix {
    fs::path root;
    fs::path bin;
    fs::path share;

    Prefix() {
        char name[] = "/tmp/lq-folders-XXXXXX";
        // mkdtemp writes the final name over the X's, so the name has to be a writable array.
        root = mkdtemp(name);
        bin = root / "bin";
        share = root / "share" / "lumenquill" / "assets";
        fs::create_directories(bin);
    }
    ~Prefix() {
        std::error_code ignored;
        // Entries cannot be removed from a folder without write permission, so a bin/ that a case
        // made read-only gets it back before the tree is deleted. Errors go into a variable
        // because a destructor must not throw.
        fs::permissions(bin, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
};

TEST(LauncherFolders, PortableOrInstalledByWhatTheProgramFolderHolds) {
    // (what bin/ holds, share/lumenquill/assets present, bin/ read-only, installed expected)
    struct Case {
        const char* name;
        const char* in_bin; // "assets", "Lumenquill", "build.txt" or ""
        bool share_assets;
        bool read_only;
        bool installed;
    };
    const Case cases[] = {
        {"a build tree or an unpacked archive", "assets", false, false, false},
        {"installed, nothing beside the program", "", true, false, true},
        {"installed, but bin/ made portable with an engine", "Lumenquill", true, false, false},
        {"installed, but bin/ made portable with build.txt", "build.txt", true, false, false},
        {"an unpacked archive on a read-only medium", "assets", false, true, true},
        {"nothing to find anywhere", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prefix prefix;
        const std::string item = c.in_bin;
        // Only build.txt is made as a file; the other items are folders.
        if (item == "build.txt") {
            std::ofstream(prefix.bin / item) << "cflags = -O2\n";
        } else if (!item.empty()) {
            fs::create_directories(prefix.bin / item);
        }
        if (c.share_assets) fs::create_directories(prefix.share);
        // This comes after the items are created, since mode 0555 would keep them out of bin/.
        if (c.read_only) chmod(prefix.bin.c_str(), 0555);
        // Root writes anywhere: a read-only folder is only read-only for others.
        if (c.read_only && geteuid() == 0) continue;

        lq::LauncherFolders folders{};
        ASSERT_EQ(
            lq::launcher_folders_choose(prefix.bin.c_str(), nullptr, nullptr, "/home/u", &folders),
            1);
        EXPECT_EQ(folders.installed, c.installed ? 1 : 0);
        // The assets do not follow the installed flag. With an engine or build.txt in bin/ the
        // launcher is portable and still takes them from share/, while on the read-only medium it
        // is installed and takes them from bin/. With none anywhere, bin/assets is the answer
        // although it does not exist.
        const std::string assets = item == "assets" || !c.share_assets
                                       ? (prefix.bin / "assets").string()
                                       : fs::canonical(prefix.share).string();
        EXPECT_EQ(std::string(folders.assets), assets);
        if (c.installed) {
            EXPECT_STREQ(folders.work, "/home/u/.local/share/lumenquill");
            EXPECT_STREQ(folders.settings, "/home/u/.config/lumenquill");
        } else {
            EXPECT_EQ(std::string(folders.work), prefix.bin.string());
            EXPECT_EQ(std::string(folders.settings), prefix.bin.string());
        }
    }
}

TEST(LauncherFolders, TheXdgVariablesCountOnlyAsAbsolutePaths) {
    Prefix prefix;
    // An empty bin/ beside a filled share/ is the installed layout, so the work and settings paths
    // depend on the variables alone.
    fs::create_directories(prefix.share);
    struct Case {
        const char *data, *config, *home;
        const char *work, *settings; // nullptr: no folder can be named
    };
    // Empty and unset values both fall back to the home folder, and a slash at its end is not
    // doubled: "/home/u/" gives "/home/u/.config/lumenquill".
    const Case cases[] = {
        {"/x/data", "/x/config", "/home/u", "/x/data/lumenquill", "/x/config/lumenquill"},
        {"", nullptr, "/home/u/", "/home/u/.local/share/lumenquill", "/home/u/.config/lumenquill"},
        // A relative value is ignored, as the XDG rules ask.
        {"data", "config", "/home/u", "/home/u/.local/share/lumenquill",
         "/home/u/.config/lumenquill"},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, "relative", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home == nullptr ? "no HOME" : c.home);
        lq::LauncherFolders folders{};
        const int32_t ok =
            lq::launcher_folders_choose(prefix.bin.c_str(), c.data, c.config, c.home, &folders);
        // A return of 0 still leaves usable folders behind, so they are checked too; the null
        // expected paths must not reach the string comparisons below.
        if (c.work == nullptr) {
            EXPECT_EQ(ok, 0);
            // The fallback is the program's own folder.
            EXPECT_EQ(folders.installed, 0);
            EXPECT_EQ(std::string(folders.work), prefix.bin.string());
            continue;
        }
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(folders.installed, 1);
        EXPECT_STREQ(folders.work, c.work);
        EXPECT_STREQ(folders.settings, c.settings);
    }
}

} // namespace
