/*
 * Fetches files over HTTPS into a temporary file beside the destination and renames it into place
 * once its checks pass. downloadSoftwareIndexFile and downloadSoftware each fill a TransferRequest
 * and hand it to downloadFile, which does the transfer with writeBlock as the sink. Before that,
 * downloadSoftware reads the index entry, tests the free space and looks for a package that
 * already matches. The MD5 helpers serve both that existing file and the fresh one, and libcurl or
 * system failures come back as the library's negative codes.
 */
#include "Download.h"

#include "Index.h"
#include "Registry.h"
#include "Text.h"
#include "brindle/os/folders.h"

// Has to come before the md5.h include: Crypto++ makes the CryptoPP::Weak namespace available only
// when this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace bfs = boost::filesystem;

namespace pendlecroft {
namespace {

bool isHttpsUrl(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && equalsIgnoringAsciiCase(url.substr(0, scheme.size()), scheme);
}

// A destination must name a file: not empty, no "." or ".." parts.
bool isUsableFilePath(const std::string& path) {
    // A trailing slash names a folder, which the final rename could not replace with a file.
    if (path.empty() || path.back() == '/') return false;
    const bfs::path p(path);
    for (const auto& part : p)
        if (part == "." || part == "..") return false;
    return p.has_filename();
}

// The HTTP case arises only because downloadFile sets CURLOPT_FAILONERROR; without it a 404 page
// would count as a good transfer here. Timeouts and refused connections have no case and become
// -21.
int mapCurlCode(CURLcode code) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_RESOLVE_HOST: return -15;
        case CURLE_HTTP_RETURNED_ERROR: return -16;
        case CURLE_ABORTED_BY_CALLBACK: return -18;
        case CURLE_RECV_ERROR: return -20;
        case CURLE_PEER_FAILED_VERIFICATION: return -19;
        default: return -21;
    }
}

// Shared between downloadFile, which opens and closes fd, and writeBlock, which fills it. A
// maxBytes of 0 means no cap.
struct WriteTarget {
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t maxBytes = 0;
};

// libcurl passes a size of 1, so returning count reports the whole block as taken; any other
// number makes it abort with a write error, which mapCurlCode turns into -21. The cap is tested
// before writing: with a cap of 100 and 90 bytes written, a block of 20 gives 110 and is refused
// whole.
size_t writeBlock(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WriteTarget*>(user);
    const size_t bytes = size * count;
    if (t->maxBytes && t->written + bytes > t->maxBytes) return 0;  // more than the cap: stop
    size_t done = 0;
    // write may take only part of a block or be interrupted by a signal, so the loop continues
    // from the first unwritten byte.
    while (done < bytes) {
        const ssize_t n = ::write(t->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    t->written += bytes;
    return count;
}

// user points at the callback variable in downloadFile, which outlives the transfer. Any non-zero
// answer becomes 1, libcurl then stops with CURLE_ABORTED_BY_CALLBACK, and the caller sees -18.
int progressAdapter(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto progress = *static_cast<QD_SoftwareManager::ProgressCallback*>(user);
    return progress(nullptr, static_cast<double>(dlTotal), static_cast<double>(dlNow), static_cast<double>(ulTotal),
                    static_cast<double>(ulNow)) != 0
               ? 1
               : 0;
}

// Global initialisation is not thread-safe in every libcurl build, so call_once makes concurrent
// first downloads wait for a single run.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Releases the handle on each return path of downloadFile; a null h leads to -22 there.
struct CurlHandle {
    CURL* h = curl_easy_init();
    ~CurlHandle() {
        if (h) curl_easy_cleanup(h);
    }
};

// 0 with the bytes the calling user may still write on the volume of `folder`; -8 when the
// file system cannot tell.
int queryFreeSpace(const std::string& folder, std::uint64_t& bytes) {
    return brindle::os::availableSpace(folder, bytes) ? -8 : 0;
}

bool removeIfExists(const bfs::path& p) {
    boost::system::error_code ec;
    bfs::remove(p, ec);
    return !ec;
}

}  // namespace

// Hashes from the descriptor's current position to the end, so it must stand at the start to cover
// a whole file. md5 is assigned only on success.
int computeFdMd5(int fd, std::string& md5) {
    CryptoPP::Weak::MD5 hash;
    unsigned char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -6;
        if (n == 0) break;
        hash.Update(buf, static_cast<size_t>(n));
    }
    unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    hash.Final(digest);
    std::string hex;
    // The encoder owns and deletes the sink. True selects upper-case digits, 32 for the 16 digest
    // bytes, which is why callers compare without regard to case.
    CryptoPP::HexEncoder enc(new CryptoPP::StringSink(hex), true);
    enc.Put(digest, sizeof digest);
    enc.MessageEnd();
    md5 = hex;
    return 0;
}

int computeFileMd5(const std::string& path, std::string& md5) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -6;
    struct stat st {};
    int r = -6;
    // A folder can be opened for reading too, so the type is checked on the open descriptor;
    // anything but a regular file keeps -6.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) r = computeFdMd5(fd, md5);
    ::close(fd);
    return r;
}

int downloadFile(const TransferRequest& req, const Settings& settings) {
    // Downloads are run later: only HTTPS, checked before anything is touched.
    if (!isHttpsUrl(req.url) || !isUsableFilePath(req.destPath)) return -21;
    const bfs::path dest(req.destPath);
    const bfs::path folder = dest.parent_path().empty() ? bfs::current_path() : dest.parent_path();
    if (brindle::os::ensurePrivateDirectory(folder.string())) return -21;

    initCurlOnce();
    CurlHandle curl;
    if (!curl.h) return -22;

    boost::system::error_code ec;
    const bfs::path backup(req.destPath + ".origin");
    // symlink_status looks at the link itself, so a dangling link counts as present; the copy
    // below then fails and the call ends with -21 before any transfer.
    const bool hadOld = bfs::exists(bfs::symlink_status(dest, ec));
    if (hadOld) {
        bfs::copy_file(dest, backup, bfs::copy_options::overwrite_existing, ec);
        if (ec) {
            removeIfExists(backup);
            return -21;
        }
    }
    auto finishFailed = [&](int code) {
        if (hadOld) removeIfExists(backup);  // the destination still holds the old file
        return code;
    };

    // mkostemp replaces the six X in place, turning "a.bin" into something like
    // "a.bin.part.k3Xw9Q". Staying in the destination's folder keeps both names on one file
    // system, which rename needs.
    std::string tmpl = req.destPath + ".part.XXXXXX";
    WriteTarget target;
    target.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (target.fd < 0) return finishFailed(-21);
    target.maxBytes = req.maxBytes;
    const bfs::path tmp(tmpl);

    CURL* h = curl.h;
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBlock);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
    // req is const, so the adapter gets the address of this local copy, which must live until
    // curl_easy_perform returns.
    QD_SoftwareManager::ProgressCallback progress = req.progress;
    if (progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressAdapter);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caBundle.c_str());
    // Keeps libcurl from using signals for timeouts, which would disturb a multi-threaded host
    // program.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSec);
    // Ends a stalled transfer: a rate below the limit for the given number of seconds counts as a
    // timeout. No limit on total duration is set, so a slow but steady download may finish.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimitBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSec);
    // The size cap is enforced by writeBlock: a header-based limit would also
    // catch an error page and hide the HTTP status.

    const CURLcode code = curl_easy_perform(h);
    // Flushing and closing come before any result is examined, so the descriptor is released on
    // every path below, and the data is on disk before the rename exposes it.
    const bool synced = ::fsync(target.fd) == 0;
    const bool closed = ::close(target.fd) == 0;
    if (code != CURLE_OK) {
        removeIfExists(tmp);
        return finishFailed(mapCurlCode(code));
    }
    // Redirects are not followed; their (empty) answer is not the file.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // CURLOPT_FAILONERROR catches only 400 and above; a 302 ends with CURLE_OK and is turned into
    // -16 here.
    if (status < 200 || status > 299) {
        removeIfExists(tmp);
        return finishFailed(-16);
    }
    if (!synced || !closed) {
        removeIfExists(tmp);
        return finishFailed(-21);
    }
    // Checked on the temporary file, so a mismatch leaves the destination untouched. Requests
    // without a checksum, such as the index download, skip this step.
    if (req.expectedMd5) {
        std::string md5;
        if (computeFileMd5(tmp.string(), md5) != 0 || !equalsIgnoringAsciiCase(md5, *req.expectedMd5)) {
            removeIfExists(tmp);
            return finishFailed(-17);
        }
    }
    // The mode is set before the rename so the file already has it when it appears under its final
    // name; rename replaces an old file in one step.
    if (::chmod(tmp.c_str(), static_cast<mode_t>(req.fileMode)) != 0 || ::rename(tmp.c_str(), dest.c_str()) != 0) {
        removeIfExists(tmp);
        return finishFailed(-21);
    }
    if (hadOld) removeIfExists(backup);
    return 0;
}

int downloadSoftwareIndexFile(const char* destPath) {
    if (!destPath) return -98;
    const Settings settings = Settings::load();
    TransferRequest req;
    req.url = settings.indexUrl;
    req.destPath = destPath;
    req.maxBytes = settings.maxIndexBytes;
    return downloadFile(req, settings);
}

// Returns ahead of the existing-file check leave succeeded as the caller set it, so the return
// code has to be examined first.
int downloadSoftware(bool& succeeded, int entry, const char* indexPath, const char* destPath,
                     QD_SoftwareManager::ProgressCallback progress) {
    if (!destPath) return -98;
    SoftwareEntryRecord record;
    // Without its entry there is nothing to check the package against.
    if (const int r = readSoftwareEntry(record, indexPath, entry); r != 0) return r;
    const std::string dest = destPath;
    if (!isUsableFilePath(dest)) return -21;

    std::uint64_t freeBytes = 0;
    if (const int r = queryFreeSpace(dest, freeBytes); r != 0) return r;
    const auto size = static_cast<std::uint64_t>(record.packageSize);
    // Requires twice the package size: 600 MB with 1000 MB free gives 1000 < 1200 and returns -9.
    // Doubling as a double cannot wrap around as 64-bit integers could.
    if (static_cast<double>(freeBytes) < 2.0 * static_cast<double>(size)) return -9;

    boost::system::error_code ec;
    if (bfs::exists(dest, ec)) {
        std::string md5;
        if (computeFileMd5(dest, md5) == 0 && equalsIgnoringAsciiCase(md5, record.checksumMD5)) {
            // Ready to run: the installer needs its execute bit here.
            struct stat st {};
            // The mask drops the file type bits and keeps the permissions, so 0644 becomes 0744.
            if (::stat(dest.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR))
                ::chmod(dest.c_str(), (st.st_mode & 07777) | S_IXUSR);
            succeeded = true;
            return -1001;
        }
    }

    const Settings settings = Settings::load();
    TransferRequest req;
    req.url = record.downloadURL;
    req.destPath = dest;
    req.progress = progress;
    // The index's size is only for the space check; the MD5 proves the file, whatever its size.
    req.maxBytes = settings.maxPackageBytes;
    req.expectedMd5 = record.checksumMD5;
    // Octal: the owner may read, write and run the package, nobody else has access.
    req.fileMode = 0700;
    const int r = downloadFile(req, settings);
    if (r == -17) {
        // The previous file is back in place.
        succeeded = false;
        return r;
    }
    if (r != 0) {
        removeIfExists(dest);
        succeeded = false;
        return r;
    }
    succeeded = true;
    return 0;
}

}  // namespace pendlecroft
