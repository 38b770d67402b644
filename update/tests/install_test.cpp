/*
 * Starts real shell scripts as installers and uninstallers through installSoftware and judges by
 * marker files what was run. The fixture sets MARKS in its own environment; started scripts
 * inherit it and write their markers there, so a missing marker means the script did not get that
 * far. The installer has to match the checksum in the index, which the helpers fill in after the
 * script is written. The close tests add helper programs that keep running under a name from the
 * index and check how the call deals with them before installing.
 */
#include "update_test_support.h"

#include <pendlecroft/QDSoftwareManager.h>

#include "Installer.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace update_test;
using QD_SoftwareManager::IQDSoftwareManager;

namespace {

class InstallTest : public UpdateFixture {
protected:
    // MARKS stays set for the life of the fixture, so it is in place before the first script
    // starts.
    InstallTest() : marksEnv("MARKS", (tmp / "marks").string()) {
        fs::create_directories(marks);
        fs::create_directories(bin);
    }

    // Writes a shell script that its owner may run by default; a test passes another mode to get
    // one that cannot be started.
    fs::path script(const std::string& name, const std::string& body, unsigned mode = 0700) {
        writeFile(bin / name, "#!/bin/sh\n" + body, mode);
        return bin / name;
    }

    // Entry 0: the product Marlo2 version 2.0 whose installer is `installer`.
    std::string indexFor(const fs::path& installer, IndexEntry e = {}) {
        // Only empty fields are filled in, so a test can supply its own version or checksum. An
        // installer that does not exist gets no checksum.
        if (e.entryVer.empty()) e.entryVer = "2.0";
        e.releaseDate = "2";
        if (e.checksumMD5.empty() && fs::exists(installer)) e.checksumMD5 = md5Of(installer);
        return writeIndex({{"Marlo2", {e}}}).string();
    }

    // A timeoutMs of -1 waits without limit. The index and path are copied because the call takes
    // non-const character pointers.
    int install(const std::string& index, const fs::path& installer, int timeoutMs, bool& succeeded) {
        std::string i = index, p = installer.string();
        return IQDSoftwareManager::installSoftware(succeeded, 0, i.data(), p.data(), timeoutMs);
    }

    bool marked(const std::string& name) const { return fs::exists(marks / name); }

    fs::path marks = tmp / "marks";
    fs::path bin = tmp / "bin";
    EnvGuard marksEnv;
};

TEST_F(InstallTest, InstallerRunOutcomes) {
    const fs::path quick = script("quick", "echo > \"$MARKS/quick\"\n");
    // Records its own process id first, so the test can find and end it, then sleeps far longer
    // than the 100 ms the call may wait. Its second marker would appear only if it ran to the end.
    const fs::path slow = script("slow", "echo $$ > \"$MARKS/slow.pid\"\nsleep 30\necho > \"$MARKS/slow.done\"\n");
    const fs::path shortRun = script("short", "sleep 0.2\necho > \"$MARKS/short.done\"\n");
    const fs::path plain = script("plain", "echo > \"$MARKS/plain\"\n", 0644);
    // A time-out still counts as success: the installer was started and goes on by itself. The
    // short script writes its marker after 0.2 seconds, so finding it right after the call shows
    // that the call waited for the end.
    const struct {
        const char* what;
        fs::path installer;
        int timeoutMs;
        int result;
        const char* mark;  // expected afterwards, or nullptr
    } cases[] = {
        {"quick exit", quick, 10000, 0, "quick"},
        {"waits without limit", shortRun, -1, 0, "short.done"},
        {"time-out ends the wait, not the installer", slow, 100, 0, nullptr},
        {"missing installer", bin / "absent", 10000, -6, nullptr},
        {"not executable", plain, 10000, -7, nullptr},
    };
    for (const auto& c : cases) {
        // Preset to the opposite of the expected value.
        bool succeeded = c.result < 0;
        EXPECT_EQ(install(indexFor(c.installer), c.installer, c.timeoutMs, succeeded), c.result) << c.what;
        EXPECT_EQ(succeeded, c.result >= 0) << c.what;
        if (c.mark) {
            EXPECT_TRUE(marked(c.mark)) << c.what;
        }
    }
    EXPECT_FALSE(marked("plain"));
    // The slow installer is still running; end it (it leads its own group).
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!marked("slow.pid") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(marked("slow.pid"));
    const pid_t pid = std::stoi(readFile(marks / "slow.pid"));
    // The negative id signals the whole group, so the sleep started by the script ends too.
    // Success also proves that the time-out did not stop the installer.
    EXPECT_EQ(::kill(-pid, SIGKILL), 0) << "the installer was expected to be still running";
    EXPECT_FALSE(marked("slow.done"));
}

TEST_F(InstallTest, InstallerIsRunOnlyWhenItMatchesTheIndex) {
    const fs::path inst = script("inst", "echo > \"$MARKS/inst\"\n");
    // These indexes are written directly, as indexFor would fill in the matching checksum. Each
    // has its own file name because all of them are created before the first one is used. An entry
    // without a checksum is refused like a wrong one, with -17.
    const struct {
        const char* what;
        std::string index;
        int result;
    } cases[] = {
        {"checksum of other content",
         writeIndex({{"Marlo2", {{.entryVer = "2.0", .checksumMD5 = "00000000000000000000000000000000"}}}}, "a.xml")
             .string(),
         -17},
        {"entry without checksum", writeIndex({{"Marlo2", {{.entryVer = "2.0"}}}}, "b.xml").string(), -17},
        {"index missing", (tmp / "none.xml").string(), -6},
        {"entry missing", writeIndex({{"Marlo2", {}}}, "c.xml").string(), -14},
    };
    for (const auto& c : cases) {
        bool succeeded = true;
        EXPECT_EQ(install(c.index, inst, 10000, succeeded), c.result) << c.what;
        EXPECT_FALSE(succeeded) << c.what;
        // The script is runnable in each case, so a missing marker shows that it was refused
        // before being started.
        EXPECT_FALSE(marked("inst")) << c.what;
    }
}

// What is checked and run is a sealed copy: rewriting the installer in place
// after the check (a same-user process could) changes neither its bytes nor
// what runs, and the copy itself refuses every change.
TEST_F(InstallTest, TheCheckedInstallerIsASealedCopy) {
    const fs::path inst = script("inst", "echo > \"$MARKS/inst\"\n");
    const int fd = ::open(inst.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The copy has a descriptor of its own and stays usable after the original is closed.
    const int sealed = pendlecroft::sealedCopy(fd);
    ::close(fd);
    ASSERT_GE(sealed, 0);
    writeFile(inst, "#!/bin/sh\necho > \"$MARKS/other\"\n", 0700);
    std::string bytes(256, '\0');
    // The buffer is larger than the script, so cutting it to the count read gives the full
    // content. A failed read returns -1, which max turns into an empty text instead of a huge
    // size.
    bytes.resize(size_t(std::max<ssize_t>(0, ::pread(sealed, bytes.data(), bytes.size(), 0))));
    EXPECT_EQ(bytes, "#!/bin/sh\necho > \"$MARKS/inst\"\n");
    EXPECT_LT(::pwrite(sealed, "x", 1, 0), 0);
    EXPECT_NE(::ftruncate(sealed, 0), 0);
    // Adding an empty set of seals would change nothing, yet it is refused once F_SEAL_SEAL is in
    // place.
    EXPECT_NE(::fcntl(sealed, F_ADD_SEALS, 0), 0) << "the seals themselves are sealed";
    ::close(sealed);

    // Run through the sealed copy: the script's interpreter reads it by descriptor.
    const fs::path run = script("run", "echo > \"$MARKS/run\"\n");
    bool succeeded = false;
    EXPECT_EQ(install(indexFor(run), run, 10000, succeeded), 0);
    EXPECT_TRUE(succeeded);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!marked("run") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(marked("run"));
}

TEST_F(InstallTest, UninstallRunsOnlyForTheRegisteredVersionFromOwnKeys) {
    const fs::path inst = script("inst", "echo > \"$MARKS/inst\"\n");
    const fs::path uninst = script("uninst", "echo > \"$MARKS/uninst\"\n");
    // The same version and command are registered under one key or the other, so the key alone
    // decides whether the command is used.
    const std::string ownKey = kProductKey;
    const std::string foreignKey = "SOFTWARE\\Elsewhere\\Marlo2";
    // The uninstaller runs only if the flag is exactly 1, the registered version equals the
    // offered 2.0 and the key belongs to the suite. If one of these fails, the installer still
    // runs and the result is 0. A missing uninstaller ends the call with -6.
    const struct {
        const char* what;
        std::string key;
        std::string registered;
        std::string command;
        std::string flag;
        bool installerPresent;
        int result;
        bool uninstalls;
    } cases[] = {
        {"same version registered", ownKey, "2.0", uninst.string(), "1", true, 0, true},
        {"quoted command", ownKey, "2.0", "\"" + uninst.string() + "\"", "1", true, 0, true},
        {"older version registered", ownKey, "1.9", uninst.string(), "1", true, 0, false},
        {"flag not exactly 1", ownKey, "2.0", uninst.string(), "1 ", true, 0, false},
        {"flag off", ownKey, "2.0", uninst.string(), "", true, 0, false},
        {"key outside the suite", foreignKey, "2.0", uninst.string(), "1", true, 0, false},
        {"uninstaller missing", ownKey, "2.0", (bin / "gone").string(), "1", true, -6, false},
        {"installer missing: nothing is uninstalled", ownKey, "2.0", uninst.string(), "1", false, -6, false},
    };
    for (const auto& c : cases) {
        // Removed before each case, so a marker found afterwards belongs to this run. The store
        // goes as well, because the cases use different keys.
        fs::remove(marks / "uninst");
        fs::remove(tmp / "registry.reg");
        registry().writeString(c.key, "Version", c.registered);
        registry().writeString(c.key, "Uninstall", c.command);
        const fs::path installer = c.installerPresent ? inst : bin / "absent";
        // Built for the existing script even when the installer passed is absent, so the entry has
        // a checksum and -6 comes from the missing file. As nothing is uninstalled then, the
        // installer must be checked first.
        const std::string index = indexFor(inst, {.regPath = c.key, .needUninstall = c.flag});
        bool succeeded = c.result < 0;
        EXPECT_EQ(install(index, installer, 10000, succeeded), c.result) << c.what;
        EXPECT_EQ(succeeded, c.result >= 0) << c.what;
        EXPECT_EQ(marked("uninst"), c.uninstalls) << c.what;
    }
}

class CloseTest : public InstallTest {
protected:
    // Copies a helper program under a name that ends in this process's id. Programs are looked up
    // by name, so test runs at the same time do not close each other's.
    fs::path product(const std::string& stem, const char* from = BRINDLE_OS_TEST_HELPER) {
        const fs::path p = bin / (stem + std::to_string(::getpid()));
        fs::copy_file(from, p);
        ::chmod(p.c_str(), 0755);
        return p;
    }
};

TEST_F(CloseTest, RunningProgramIsAskedToClose) {
    const fs::path prog = product("marloapp");
    brindle::os::SpawnOptions o;
    o.args = {"sleep", "60000"};
    const auto running = brindle::os::spawnProcess(prog, o);
    ASSERT_TRUE(running);
    const fs::path inst = script("inst", "exit 0\n");
    bool succeeded = false;
    // The entry names the running copy, so the call has to ask it to close before it starts the
    // installer.
    EXPECT_EQ(install(indexFor(inst, {.needClose = "1", .exeName = prog.filename().string(), .guiTitle = "Marlo"}),
                      inst, 10000, succeeded),
              0);
    EXPECT_TRUE(succeeded);
    // installSoftware returns once the program is gone; it is ours to reap.
    const auto w = brindle::os::waitForProcess(running.pid, 10s);
    // The program is a child of this test and remains a zombie until waited for. Exited within 10
    // seconds means it gave way to the request.
    EXPECT_EQ(w.outcome, brindle::os::WaitOutcome::Exited);
}

TEST_F(CloseTest, ProgramThatIgnoresTheRequestEndsTheLoopAtItsTimeout) {
    // Short values keep the test quick: the call repeats its request and gives up after about 300
    // ms.
    registry().writeDword(QD_SoftwareManager::kSettingsKey, "closeTimeoutMs", 300);
    registry().writeDword(QD_SoftwareManager::kSettingsKey, "closeRetryMs", 20);
    const fs::path prog = product("stubbornapp");
    brindle::os::SpawnOptions o;
    o.args = {"stubborn", "60000", (marks / "ready").string()};
    const auto running = brindle::os::spawnProcess(prog, o);
    ASSERT_TRUE(running);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!marked("ready") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // Waits until the helper reports ready; a request that came earlier could end it before it
    // ignores such requests.
    ASSERT_TRUE(marked("ready"));
    const fs::path inst = script("inst", "exit 0\n");
    bool succeeded = false;
    // A program that stays open does not block the installation, so the result is still 0.
    EXPECT_EQ(install(indexFor(inst, {.needClose = "1", .exeName = prog.filename().string()}), inst, 10000, succeeded),
              0);
    // Proves that the request was really ignored and that the loop ended by its time-out.
    EXPECT_TRUE(brindle::os::isProcessRunning(prog.filename().string()));
    ::kill(running.pid, SIGKILL);
    EXPECT_EQ(brindle::os::waitForProcess(running.pid, 10s).outcome, brindle::os::WaitOutcome::Exited);
}

TEST_F(CloseTest, ClosingTheCallingProgramPostsTheRequestAndReturns) {
    // A long close time-out: only returning right after posting ends the call in time.
    registry().writeDword(QD_SoftwareManager::kSettingsKey, "closeTimeoutMs", 600000);
    // The running program is itself the caller of installSoftware, and its file name is the one
    // the index asks to close.
    const fs::path prog = product("selfinstaller", SELFCLOSE_HELPER);
    const fs::path inst = script("inst", "exit 0\n");
    brindle::os::SpawnOptions o;
    o.args = {indexFor(inst, {.needClose = "1", .exeName = prog.filename().string()}), inst.string()};
    o.outputFile = (tmp / "selfclose.out").string();
    const auto r = brindle::os::spawnProcess(prog, o);
    ASSERT_TRUE(r);
    // 30 seconds is far below the close time-out of 600 seconds, so a call that waited for its own
    // program would show up here.
    const auto w = brindle::os::waitForProcess(r.pid, 30s);
    // The helper is killed and reaped first, because FAIL leaves the test at once.
    if (w.outcome == brindle::os::WaitOutcome::TimedOut) {
        ::kill(r.pid, SIGKILL);
        brindle::os::waitForProcess(r.pid, 10s);
        FAIL() << "installSoftware kept waiting for its own program to close";
    }
    // The helper must end by itself with status 0; a death by signal fails too, and its captured
    // output is then shown.
    EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << readFile(tmp / "selfclose.out");
}

}  // namespace
