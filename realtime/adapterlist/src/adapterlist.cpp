/*
 * Finds, reads, cuts up and replaces the adapter list. Reading goes from readFile through
 * splitLines to raw lines, which namePieces and its two callers turn into names; problems with the
 * file come back as text in the result. Writing goes from format, which refuses links that would
 * not read back, to writeFile, which fills a temporary file and renames it into place. Problems
 * there are thrown.
 */
#include "adapterlist/adapterlist.h"

#include "brindle/os/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brindle::adapterlist {

namespace fs = std::filesystem;

fs::path filePath() {
    if (const char* env = std::getenv(kFileEnv); env && *env) return fs::path(env);
    return brindle::os::userDataDir() / brindle::os::kSuiteFolderName / "Marlo2" / kFileName;
}

std::vector<std::string> splitLines(std::string_view content) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines end in LF, CR LF or a lone CR (as old editors write them).
    while (start < content.size()) {
        const size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(content.substr(start));
            break;
        }
        lines.emplace_back(content.substr(start, end - start));
        // CR LF counts as one line end: in "A\r\nB" the CR is at 1, so the next line starts at 3.
        // At the last character compare sees only one character, finds no match and steps by 1.
        start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    // The reader's last attempt at the end of the file yields one more empty line.
    lines.emplace_back();
    return lines;
}

ReadResult readFile(const fs::path& path) {
    ReadResult result;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Tested before ec, because a missing file may set ec as well and is not an error here.
    if (st.type() == fs::file_type::not_found) return result;
    if (ec) {
        result.error = "Cannot read the adapter list " + path.string() + ": " + ec.message();
        return result;
    }
    // Checked before opening, since opening a FIFO could block and Linux lets a folder be opened
    // for reading.
    if (st.type() != fs::file_type::regular) {
        result.error = "Cannot read the adapter list " + path.string() + ": not a regular file";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "Cannot read the adapter list " + path.string() + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        result.error = "Cannot read the adapter list " + path.string() + ": read error";
        return result;
    }
    // An empty file gives one empty line here, whereas a missing file has already returned with no
    // lines.
    result.lines = splitLines(text.str());
    return result;
}

ReadResult readFile() {
    fs::path path;
    try {
        path = filePath();
    } catch (const std::exception& e) {
        // A missing home folder is reported like a read error, so callers need only look at the
        // result.
        ReadResult result;
        result.error = std::string("Cannot locate the adapter list: ") + e.what();
        return result;
    }
    return readFile(path);
}

std::vector<std::string> namePieces(std::string_view line) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t cut = line.find(';', start);
        const std::string_view piece =
            line.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        // After a final ";" start equals the line's length, which substr still accepts; it gives
        // an empty piece that is skipped, so "A;" yields only "A".
        start = cut + 1;
    }
    return pieces;
}

std::vector<std::string> producerPieces(std::string_view line) {
    std::vector<std::string> pieces = namePieces(line);
    // Keeps the result from ever being empty: "" gives one empty piece and ";;" gives ";;".
    if (pieces.empty()) pieces.emplace_back(line);
    return pieces;
}

std::vector<std::vector<std::string>> savedEntries(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : lines) {
        std::vector<std::string> pieces = namePieces(line);
        // Lines without names are dropped, so an entry's index need not be its line number.
        if (!pieces.empty()) entries.push_back(std::move(pieces));
    }
    return entries;
}

namespace {

// The entry serves only the message, to show which link the empty name came from.
void checkName(std::string_view name, std::string_view entry) {
    if (name.empty())
        throw std::invalid_argument("Adapter list entry \"" + std::string(entry) + "\" holds an empty adapter name");
    if (name.find_first_of(";\r\n") != std::string_view::npos)
        throw std::invalid_argument("Adapter name \"" + std::string(name) + "\" holds \";\" or a line break");
}

}  // namespace

std::string format(const std::vector<std::string>& singleLinks, const std::vector<std::string>& dualLinks) {
    std::string out;
    for (const std::string& name : singleLinks) {
        checkName(name, name);
        out += name;
        out += '\n';
    }
    for (const std::string& entry : dualLinks) {
        const size_t cut = entry.find(';');
        if (cut == std::string::npos)
            throw std::invalid_argument("Dual link \"" + entry + "\" does not name two adapters");
        checkName(std::string_view(entry).substr(0, cut), entry);
        // Everything after the first ";" is checked as one name, so "A;B;C" is refused because
        // "B;C" holds a ";".
        checkName(std::string_view(entry).substr(cut + 1), entry);
        out += entry;
        out += '\n';
    }
    out += '\n';
    return out;
}

namespace {

// The error number is a parameter because cleanup calls made before this one can change errno.
[[noreturn]] void fail(const fs::path& path, const std::string& what, int err) {
    throw WriteError("Cannot write the adapter list " + path.string() + ": " + what + ": " + std::strerror(err));
}

}  // namespace

void writeFile(const fs::path& path, std::string_view content) {
    // The temporary file must share the target's folder, as rename cannot cross file systems; a
    // bare file name means the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (const std::error_code ec = brindle::os::createMissingDirectories(folder, 0700))
        throw WriteError("Cannot write the adapter list " + path.string() +
                         ": cannot create its folder: " + ec.message());

    std::string tmpl = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp replaces the X's inside tmpl, so the real name is known only after this call.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) fail(path, "cannot create a temporary file", errno);
    const fs::path tmp = tmpl;
    // Never returns, as fail throws. Valid only while fd is open; later failures clean up by
    // themselves so that fd is not closed twice.
    auto abandon = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(path, what, err);
    };

    // Keep the mode of the file being replaced; a new list is readable by all.
    struct stat old {};
    // mkostemp creates the file with mode 0600, so the mode has to be set explicitly; the mask
    // drops the file type bits from st_mode.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) abandon("cannot set the mode of the temporary file", errno);

    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write the temporary file", errno);
        }
        // A write may take only part of the data; the loop goes on with the rest.
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0) abandon("cannot flush the temporary file", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(path, "cannot close the temporary file", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(path, "cannot replace the file", err);
    }
    // Make the rename itself durable; the new list is in place either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace brindle::adapterlist
