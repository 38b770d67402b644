/*
 * Gives an executable a second file name ending in this process's id, either for a program the
 * test will start or for the test program itself. In the first case an object holds the path and
 * unlinks the file on destruction. In the second the process replaces itself with the alias, and
 * an environment variable carries the alias path across execv, so the second pass recognises
 * itself and leaves removal to an exit hook.
 */
#include "qttest/ProgramAlias.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace brindle::qttest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAliasEnv = "BRINDLE_OWN_ALIAS";

// With stem "viewer" and process id 4711, /opt/app/main gets /opt/app/viewer-4711. One process
// using a stem twice in the same folder replaces its first alias.
std::string makeAlias(const fs::path& program, const std::string& stem) {
    const fs::path alias = program.parent_path() / (stem + "-" + std::to_string(::getpid()));
    std::error_code error;
    fs::remove(alias, error);  // left by a process of the same id that ended early
    fs::create_hard_link(program, alias, error);
    if (error) {
        error.clear();
        fs::copy_file(program, alias, error);
        if (!error) fs::permissions(alias, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return error ? std::string() : alias.string();
}

void removeOwnAlias() {
    if (const char* alias = std::getenv(kAliasEnv)) ::unlink(alias);
}

}  // namespace

ProgramAlias::ProgramAlias(const QString& program, const QString& stem)
    : m_path(QString::fromStdString(makeAlias(program.toStdString(), stem.toStdString()))) {}

ProgramAlias::~ProgramAlias() {
    if (!m_path.isEmpty()) ::unlink(m_path.toLocal8Bit().constData());
}

QString ProgramAlias::name() const {
    return QString::fromStdString(fs::path(m_path.toStdString()).filename().string());
}

QString runUnderOwnName(char** argv, const QString& stem) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Child processes inherit the variable too, so it counts only when the running executable is
    // that very alias.
    if (const char* alias = std::getenv(kAliasEnv); alias != nullptr && self == fs::path(alias)) {
        // Also when Qt Test ends the program itself (-functions, a fatal failure).
        std::atexit(removeOwnAlias);
        return QString::fromLocal8Bit(alias);
    }
    const std::string alias = makeAlias(self, stem.toStdString());
    if (alias.empty()) return {};
    ::setenv(kAliasEnv, alias.c_str(), 1);
    // This image's fresh data folder is still empty; the next image makes its own.
    if (const char* home = std::getenv("XDG_DATA_HOME");
        home != nullptr && fs::path(home).filename().string().starts_with("brindle-data-"))
        fs::remove(home, error);
    ::execv(alias.c_str(), argv);
    std::perror("exec under an own name");
    ::unlink(alias.c_str());
    return {};
}

}  // namespace brindle::qttest
