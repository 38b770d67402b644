/*
 * Runs the download calls of IQDSoftwareManager against an HTTPS test server and checks result
 * codes, the files left on disk and the requests the server saw. The fixture puts a script package
 * and an index under the server's root and writes the server's CA into the settings store, which
 * has to happen before a transfer can succeed. A test then builds an index whose entry 0 points to
 * the server, downloads it to a destination and inspects the downloads folder. Progress is
 * observed through file-level atomics that the fixture resets. The last test needs no server and
 * maps addresses and names to installer paths.
 */
#include "update_test_support.h"

#include <pendlecroft/InstallerPath.h>
#include <pendlecroft/QDSoftwareManager.h>

#include <atomic>
#include <sys/stat.h>

using namespace update_test;
using QD_SoftwareManager::IQDSoftwareManager;

namespace {

// The progress callback carries no user data: the tests observe it through these.
std::atomic<int> g_progressCalls{0};
// Each callback overwrites both, so after a transfer they hold the final report.
std::atomic<double> g_lastTotal{0}, g_lastNow{0};
// While this is set, recordProgress returns 1, which the transfer must answer with -18.
std::atomic<bool> g_cancel{false};

// A nonzero return asks the library to cancel, 0 lets the transfer go on. The download call takes
// no client data, so the pointer has to arrive as null. The two unnamed values are ignored.
int recordProgress(void* clientData, double total, double now, double, double) {
    EXPECT_EQ(clientData, nullptr);
    ++g_progressCalls;
    g_lastTotal = total;
    g_lastNow = now;
    return g_cancel ? 1 : 0;
}

// GoogleTest builds a new fixture object per test, so the server, its request log and the folders
// start fresh. The atomics above do not, which is why the constructor resets them.
class DownloadTest : public UpdateFixture {
protected:
    DownloadTest() : server(tmp / "server") {
        // These outlive the fixture: a cancel flag left set by an earlier test would abort the
        // next transfer.
        g_progressCalls = 0;
        g_lastTotal = g_lastNow = 0;
        g_cancel = false;
        // The mode is then set explicitly because create_directory depends on the umask, and a
        // destination folder that others can write is refused with -21.
        fs::create_directory(downloads);
        ::chmod(downloads.c_str(), 0700);
        // Has to precede any transfer: with a different CA in the setting, the same server is
        // rejected with -19.
        trustServer(server.pki().ca());
        // A package of a few hundred KiB gives several progress reports.
        std::string payload;
        // The lines are 22 to 26 bytes long, so the loop ends after about 12000 of them, at the
        // first one that reaches 300000 bytes.
        for (int i = 0; payload.size() < 300000; ++i) payload += "line " + std::to_string(i) + " of the package\n";
        // The package is a runnable script. Its exit comes before the payload, so the shell never
        // tries to run the payload lines as commands, and the marker is written only if MARKS is
        // set.
        writeFile(server.root() / "setup.run",
                  "#!/bin/sh\n[ -n \"$MARKS\" ] && echo ran > \"$MARKS/installer\"\nexit 0\n" + payload);
        writeFile(server.root() / "index.xml", "<qdSoftwareManagerXml/>\n");
        // Digest and size are taken from the stored file, so they cover the script head as well as
        // the payload.
        packageMd5 = md5Of(server.root() / "setup.run");
        packageSize = static_cast<std::int64_t>(fs::file_size(server.root() / "setup.run"));
    }

    // Another call replaces the CA chosen by the constructor, which is how a test makes the
    // server's certificate untrusted.
    void trustServer(const fs::path& ca) {
        registry().writeString(QD_SoftwareManager::kSettingsKey, "caBundle", ca.string());
    }

    // An index whose entry 0 offers `file` from the server.
    std::string indexFor(const std::string& file, const std::string& md5, std::int64_t size) {
        // Returns the path of the index, not its text. The digest and size go in as given, so a
        // test can announce values that the served file does not have.
        return writeIndex({{"Marlo2",
                            {{.entryVer = "2.0",
                              .releaseDate = "2",
                              .downloadURL = server.url(file),
                              .checksumMD5 = md5,
                              .packageSize = std::to_string(size)}}}})
            .string();
    }

    // Fetches entry 0. The API takes non-const character pointers, hence the local copies. As
    // succeeded is passed by reference, callers preset it to the opposite of what they expect and
    // so prove that the call wrote it.
    int download(const std::string& index, const fs::path& dest, bool& succeeded,
                 QD_SoftwareManager::ProgressCallback cb = recordProgress) {
        std::string i = index, d = dest.string();
        return IQDSoftwareManager::downloadSoftware(succeeded, 0, i.data(), d.data(), cb);
    }

    // Takes no address, because the library reads it from the indexFileURL setting; a test has to
    // write that setting first.
    int downloadIndex(const fs::path& dest) {
        std::string d = dest.string();
        return IQDSoftwareManager::downloadSoftwareIndexFile(d.data());
    }

    HttpsServer server;
    fs::path downloads = tmp / "downloads";
    std::string packageMd5;
    std::int64_t packageSize = 0;
};

// One successful replacement comes first, then a row of failures that must each leave the older
// index as it was.
TEST_F(DownloadTest, IndexDownloadReplacesOlderIndexAndKeepsItOnFailure) {
    const fs::path dest = downloads / "QD-SoftwareIndex.xml";
    writeFile(dest, "older index");
    registry().writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", server.url("index.xml"));
    EXPECT_EQ(downloadIndex(dest), 0);
    EXPECT_EQ(readFile(dest), "<qdSoftwareManagerXml/>\n");
    // The .origin name is where the older file is set aside during a download; it must not outlive
    // the call.
    EXPECT_FALSE(fs::exists(dest.string() + ".origin"));

    // The first two addresses reach the server and end with -16. The other three do not use https
    // and are refused with -21 before any request is made.
    const struct {
        const char* what;
        std::string url;
        int result;
    } failures[] = {
        {"404", server.url("no-such-index.xml"), -16},
        {"redirect is not followed nor stored", server.url("moved/index.xml"), -16},
        {"plain http is refused", "http://127.0.0.1:1/index.xml", -21},
        {"empty address", "", -21},
        {"other scheme", "file:///etc/passwd", -21},
    };
    for (const auto& f : failures) {
        // Written again for each case, so that damage done by one failure cannot hide or cause
        // another.
        writeFile(dest, "older index");
        registry().writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", f.url);
        EXPECT_EQ(downloadIndex(dest), f.result) << f.what;
        EXPECT_EQ(readFile(dest), "older index") << f.what;
        EXPECT_FALSE(fs::exists(dest.string() + ".origin")) << f.what;
        EXPECT_EQ(fs::directory_iterator(downloads)->path(), dest) << f.what << ": no partial file left";
    }
    // The log covers the whole test: one success and two HTTP failures. A followed redirect would
    // add a fourth path, and so would a refused address that was requested after all.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/index.xml", "/no-such-index.xml", "/moved/index.xml"}));
}

// The two settings make the transfer give up after about a second below 1000 bytes per second, so
// the test does not hang on a server that stops sending.
TEST_F(DownloadTest, StalledTransferEndsAtTheLowSpeedLimit) {
    registry().writeDword(QD_SoftwareManager::kSettingsKey, "lowSpeedLimitBytes", 1000);
    registry().writeDword(QD_SoftwareManager::kSettingsKey, "lowSpeedTimeSec", 1);
    const fs::path dest = downloads / "stalled.run";
    bool succeeded = true;
    // The result is -21 and not -17: the transfer fails before there is a complete file whose
    // digest could be compared.
    EXPECT_EQ(download(indexFor("stall/setup.run", packageMd5, 1000000), dest, succeeded), -21);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 0);
}

TEST_F(DownloadTest, UntrustedCertificateIsRefused) {
    trustServer(server.pki().otherCa());
    registry().writeString(QD_SoftwareManager::kSettingsKey, "indexFileURL", server.url("index.xml"));
    const fs::path dest = downloads / "QD-SoftwareIndex.xml";
    EXPECT_EQ(downloadIndex(dest), -19);
    EXPECT_FALSE(fs::exists(dest));
    // The TLS handshake fails before any HTTP request is sent, so the server has nothing to log.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, PackageDownloadWithProgressIntoNewPrivateFolder) {
    // Neither new nor new/sub exists yet; the call has to create both.
    const fs::path dest = downloads / "new/sub/setup.run";
    writeFile(tmp / "unused", "");
    bool succeeded = false;
    EXPECT_EQ(download(indexFor("setup.run", packageMd5, packageSize), dest, succeeded), 0);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(readFile(dest), readFile(server.root() / "setup.run"));
    // More than one call shows that progress is reported during the transfer and not just once at
    // its end.
    EXPECT_GT(g_progressCalls.load(), 1);
    // The last report must be a complete one, with both total and now equal to the package size.
    EXPECT_EQ(g_lastTotal.load(), static_cast<double>(packageSize));
    EXPECT_EQ(g_lastNow.load(), static_cast<double>(packageSize));
    struct stat st {};
    // The created folders and the file must have exactly mode 0700. For the file this includes the
    // execute bit, without which it could not be started as an installer.
    for (const fs::path& p : {downloads / "new", downloads / "new/sub", dest}) {
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
}

TEST_F(DownloadTest, OlderPackageIsReplacedAndBackupRemoved) {
    const fs::path dest = downloads / "setup.run";
    writeFile(dest, "older package");
    bool succeeded = false;
    // Passing nullptr as the callback also covers a download without progress reports.
    EXPECT_EQ(download(indexFor("setup.run", packageMd5, packageSize), dest, succeeded, nullptr), 0);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(md5Of(dest), packageMd5);
    EXPECT_FALSE(fs::exists(dest.string() + ".origin"));
}

TEST_F(DownloadTest, WrongMd5RestoresTheOlderFile) {
    const fs::path dest = downloads / "setup.run";
    // A well-formed digest of 32 digits, so the failure comes from the comparison and not from the
    // format.
    const std::string wrong = "0123456789ABCDEF0123456789ABCDEF";
    writeFile(dest, "older package");
    bool succeeded = true;
    EXPECT_EQ(download(indexFor("setup.run", wrong, packageSize), dest, succeeded), -17);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(readFile(dest), "older package");
    EXPECT_FALSE(fs::exists(dest.string() + ".origin"));

    // The second round has no older file to restore, so the folder has to end up empty.
    fs::remove(dest);
    EXPECT_EQ(download(indexFor("setup.run", wrong, packageSize), dest, succeeded), -17);
    EXPECT_FALSE(fs::exists(dest)) << "a package that fails its check is not left to be run";
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 0);
}

TEST_F(DownloadTest, MatchingFilePresentMeansNoRequest) {
    const fs::path dest = downloads / "setup.run";
    // The file gets mode 0600 next, without the execute bit, so that the last check can show the
    // call adding it.
    fs::copy_file(server.root() / "setup.run", dest);
    ::chmod(dest.c_str(), 0600);
    // Changing the mode leaves the modification time alone, so an equal time afterwards means the
    // content was not rewritten.
    const auto before = fs::last_write_time(dest);
    // The loop runs with the digest as md5Of gives it and again in lower case; letter case must
    // not decide whether the local file matches.
    for (const std::string& md5 : {packageMd5, [&] {
                                       std::string l = packageMd5;
                                       for (char& c : l)
                                           c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                                       return l;
                                   }()}) {
        bool succeeded = false;
        // -1001 is only a warning: the result is not 0, yet succeeded is true because the file is
        // ready for use.
        EXPECT_EQ(download(indexFor("setup.run", md5, packageSize), dest, succeeded), -1001) << md5;
        EXPECT_TRUE(succeeded);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(fs::last_write_time(dest), before);
    EXPECT_EQ(md5Of(dest), packageMd5);
    struct stat st {};
    ::stat(dest.c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "ready to run";
}

// A failed transfer differs from a failed checksum: the older package is not put back, and the
// folder must be empty whether or not one was there.
TEST_F(DownloadTest, TransferFailuresLeaveNoFileBehind) {
    const struct {
        const char* what;
        std::string file;
        // The size written into the index; -1 stands for the real package size.
        std::int64_t announced;
        bool cancel;
        int result;
        // The default is the largest 32-bit value, so only the last case, with 1000, is stopped by
        // the limit.
        std::uint32_t maxPackageBytes = 0xffffffffu;
    } cases[] = {
        {"404", "missing.run", 10, false, -16},
        {"cancelled on the first progress call", "setup.run", -1, true, -18},
        {"larger than the maxPackageBytes setting", "setup.run", -1, false, -21, 1000},
    };
    const fs::path dest = downloads / "setup.run";
    for (const auto& c : cases) {
        for (bool older : {false, true}) {
            if (older) writeFile(dest, "older package");
            g_cancel = c.cancel;
            g_progressCalls = 0;
            // Written in every round, so a limit set by one case does not carry over to the next.
            registry().writeDword(QD_SoftwareManager::kSettingsKey, "maxPackageBytes", c.maxPackageBytes);
            bool succeeded = true;
            const std::int64_t size = c.announced < 0 ? packageSize : c.announced;
            EXPECT_EQ(download(indexFor(c.file, packageMd5, size), dest, succeeded), c.result) << c.what;
            EXPECT_FALSE(succeeded) << c.what;
            EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 0)
                << c.what << (older ? " (older file present)" : "");
            if (c.cancel) {
                // A cancel must take effect at once; a second callback would mean that the first
                // return value was ignored.
                EXPECT_EQ(g_progressCalls.load(), 1) << c.what;
            }
        }
    }
}

TEST_F(DownloadTest, UnderstatedSizeInTheIndexStillDownloadsAProvenFile) {
    // The index's size is for the free-space check; the MD5 proves the file.
    const fs::path dest = downloads / "setup.run";
    bool succeeded = false;
    // The index announces 1000 bytes for a file of more than 300000, and the download still has to
    // succeed.
    EXPECT_EQ(download(indexFor("setup.run", packageMd5, 1000), dest, succeeded), 0);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(md5Of(dest), packageMd5);
}

TEST_F(DownloadTest, SpaceIsAskedWhereTheFileWillLand) {
    // procfs has no free space: a destination below it shows which volume was asked.
    bool succeeded = true;
    // The folders below /proc do not exist, so the free space has to be asked at an existing
    // ancestor. With nothing free there, the call ends with -9.
    EXPECT_EQ(
        download(indexFor("setup.run", packageMd5, packageSize), "/proc/brindle-no-such/dir/setup.run", succeeded), -9);
    EXPECT_TRUE(succeeded) << "untouched";
    // Size 0 needs no space at all; the check passes and the transfer runs.
    EXPECT_EQ(download(indexFor("setup.run", packageMd5, 0), downloads / "deep/er/setup.run", succeeded), 0);
    // One request in total: the call refused for lack of space did not contact the server.
    EXPECT_TRUE(server.requests().size() == 1);
}

TEST_F(DownloadTest, UnsafeDestinationsAndIndexesAreRefused) {
    const fs::path shared = tmp / "shared";
    // The mode is set separately, since the umask would normally strip the write bits for others.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    const std::string index = indexFor("setup.run", packageMd5, packageSize);
    const struct {
        const char* what;
        std::string dest;
        int result;
    } cases[] = {
        {"folder others can write", (shared / "setup.run").string(), -21},
        {"dot-dot in the path", (downloads / "../x").string(), -21},
        {"no file name", downloads.string() + "/", -21},
    };
    for (const auto& c : cases) {
        bool succeeded = true;
        EXPECT_EQ(download(index, c.dest, succeeded), c.result) << c.what;
    }
    // The dot-dot path would have put its file here, one level above downloads.
    EXPECT_FALSE(fs::exists(tmp / "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 0);

    // A package offered over plain http.
    const std::string httpIndex = writeIndex({{"Marlo2",
                                               {{.entryVer = "2",
                                                 .releaseDate = "2",
                                                 .downloadURL = "http://127.0.0.1:1/setup.run",
                                                 .checksumMD5 = packageMd5,
                                                 .packageSize = "10"}}}});
    bool succeeded = true;
    // The entry is complete apart from its scheme, so plain http is what gets it refused.
    EXPECT_EQ(download(httpIndex, downloads / "setup.run", succeeded), -21);
    EXPECT_FALSE(succeeded);

    // Without a readable entry nothing is touched.
    writeFile(downloads / "keep.run", "keep");
    EXPECT_EQ(download((tmp / "no-index.xml").string(), downloads / "keep.run", succeeded), -6);
    std::string i = index, d = (downloads / "keep.run").string();
    // Called directly because the helper is fixed to entry 0. The index holds a single entry, so
    // number 7 gives -14.
    EXPECT_EQ(IQDSoftwareManager::downloadSoftware(succeeded, 7, i.data(), d.data(), nullptr), -14);
    EXPECT_EQ(readFile(downloads / "keep.run"), "keep");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, DownloadedInstallerRunsAndATamperedOneDoesNot) {
    fs::create_directory(tmp / "marks");
    // The installer script inherits MARKS from this process and writes its marker into that
    // folder.
    EnvGuard marks("MARKS", (tmp / "marks").string());
    const fs::path dest = downloads / "setup.run";
    std::string index = indexFor("setup.run", packageMd5, packageSize);
    std::string installer = dest.string();
    bool succeeded = false;
    // Fatal on failure, since without the downloaded file the rest has nothing to run.
    ASSERT_EQ(download(index, dest, succeeded), 0);
    EXPECT_EQ(IQDSoftwareManager::installSoftware(succeeded, 0, index.data(), installer.data(), 10000), 0);
    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(fs::exists(tmp / "marks/installer"));

    // Changed between download and run: refused, and not started.
    fs::remove(tmp / "marks/installer");
    // The replacement is a working script that would write the same marker, so a missing marker
    // proves it was not started.
    writeFile(dest, "#!/bin/sh\necho ran > \"$MARKS/installer\"\n", 0700);
    EXPECT_EQ(IQDSoftwareManager::installSoftware(succeeded, 0, index.data(), installer.data(), 10000), -17);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(fs::exists(tmp / "marks/installer"));
}

TEST(InstallerPath, NameFromAddressStaysInsideTheFolder) {
    // An empty path means the address is refused. The last part of the address becomes the file
    // name and a backslash separates like a slash. Percent codes are not decoded, so ..%2F..%2Fx
    // remains one harmless-looking name inside the folder.
    const struct {
        const char* url;
        const char* path;
    } cases[] = {
        {"https://h/dl/setup-2.0.run", "/home/u/dl/setup-2.0.run"},
        {"https://h/dl\\win\\setup.exe", "/home/u/dl/setup.exe"},
        {"https://h/dl/", ""},
        {"https://h/dl/..", ""},
        {"https://h/dl/.", ""},
        {"https://h/a/..%2F..%2Fx", "/home/u/dl/..%2F..%2Fx"},
        {"https://h/bad\nname", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QD_SoftwareManager::installerPathForUrl("/home/u/dl", c.url), c.path) << c.url;
    // A name is refused as a whole here and not cut to its last part: a/b gives an empty path,
    // while an address ending in a/b would give b.
    for (const char* name : {"../x", "..", ".", "", "a/b", "a\\b", "/abs"})
        EXPECT_EQ(QD_SoftwareManager::installerPathInFolder("/home/u/dl/", name), "") << name;
    // The folder already ends in a slash, and the result must not contain a second one.
    EXPECT_EQ(QD_SoftwareManager::installerPathInFolder("/home/u/dl/", "setup.run"), "/home/u/dl/setup.run");
}

}  // namespace
