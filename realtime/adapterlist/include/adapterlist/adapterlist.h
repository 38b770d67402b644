#pragma once
// The adapter list (kithara_config.txt): which network adapters the real-time
// kit drives, one entry per line. The wizard writes it, the producer and the
// wizard's own search read it; both go through this library so that they
// agree on where the file lives and how its lines are cut.
//
// File format: UTF-8, every line ends with LF. First one line per single link
// (the kit device name), then one line per dual link (two names joined by
// ";"), then one empty line. A file without links is a single LF.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::adapterlist {

inline constexpr const char* kFileName = "kithara_config.txt";
// Names the file itself; tests and unusual installations set it.
inline constexpr const char* kFileEnv = "BRINDLE_ADAPTER_LIST_FILE";

// $BRINDLE_ADAPTER_LIST_FILE when set and not empty, else
// <user data folder>/Brindlemar/Marlo2/kithara_config.txt.
// Throws std::runtime_error when no home folder can be found.
std::filesystem::path filePath();

// Thrown by the writer; what() names the file and the cause.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- reading ----

struct ReadResult {
    // Every line of the file without its line end (LF, CR LF or a lone CR),
    // empty lines included, followed by one further empty line.
    // No lines when the file is missing or cannot be read.
    std::vector<std::string> lines;
    // Empty when the file was read or simply does not exist; otherwise why it
    // could not be read.
    std::string error;
};

ReadResult readFile(const std::filesystem::path& path);
ReadResult readFile();  // at filePath()

// The line rule of readFile applied to text already in memory.
std::vector<std::string> splitLines(std::string_view content);

// The non-empty pieces of a line cut at every ";" (blanks stay part of a name).
std::vector<std::string> namePieces(std::string_view line);

// The producer's view of a line: its non-empty pieces, or the whole line
// (possibly empty) as the only piece when it has none.
std::vector<std::string> producerPieces(std::string_view line);

// The wizard's view of the lines: one list of names per line that has any.
std::vector<std::vector<std::string>> savedEntries(const std::vector<std::string>& lines);

// ---- writing ----

// The whole file text for these links. `dualLinks` holds "first;second"
// texts. Throws std::invalid_argument for a name that is empty or holds ";",
// CR or LF, and for a dual link that is not exactly two such names: a file
// written from them would not read back as the same links.
std::string format(const std::vector<std::string>& singleLinks, const std::vector<std::string>& dualLinks);

// Replaces the file with `content` in one step: the text goes to a temporary
// file in the same folder, which is then renamed over the old one. Missing
// folders are created. On failure the old file is untouched, the temporary
// file is removed and WriteError is thrown.
void writeFile(const std::filesystem::path& path, std::string_view content);

}  // namespace brindle::adapterlist
