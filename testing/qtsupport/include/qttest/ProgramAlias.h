#pragma once
// A name of its own for a program a test starts and later closes by name: the close
// requests that go by executable name (the installer's, the X11 one) then reach only
// the processes this test started, never another copy of the program on the machine.

#include <QString>

namespace brindle::qttest {

class ProgramAlias {
public:
    // A hard link to `program` (a copy where the folder refuses links) in the program's own
    // folder, so everything it finds beside itself is still there; named `<stem>-<pid>`.
    // valid() tells whether it was made.
    ProgramAlias(const QString& program, const QString& stem);
    ~ProgramAlias();
    ProgramAlias(const ProgramAlias&) = delete;
    ProgramAlias& operator=(const ProgramAlias&) = delete;

    bool valid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The executable name the close requests match.
    QString name() const;

private:
    QString m_path;
};

// Runs this test program again under an alias of its own (see above), in place of the
// current process, unless it already runs under one: call first thing in main(). Returns
// only in the alias (with the alias's path, removed again when the program exits), or with
// an empty string when the alias could not be made or run.
QString runUnderOwnName(char** argv, const QString& stem);

}  // namespace brindle::qttest
