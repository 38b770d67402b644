// File transfer and the flat-field calibration upload against the test
// producer's emulated file store.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <quillfen/quillfen.h>

#include "FileTransfer.h"
#include "ShadingReference.h"
#include "TiffImage.h"
#include "feature_support.h"
#include "tiff_writer.h"

namespace {

using namespace vyx_test;
namespace fs = std::filesystem;

// Runs file transfers in both directions between PC files and the file store of an emulated
// camera, then the making and upload of calibration tables. The Transfer fixture wraps the library
// calls and hands them a Recorder, which keeps the progress reports and can cancel at a chosen
// one. Tests compare the returned code, the reports and the stored bytes, which control() reads
// and plants beside the library. S2iTransfer watches time-outs on a producer of its own.
// Calibration tests write a TIFF image, let the library build a table from it and compare that
// with one made directly by quillfen.
constexpr std::uint64_t kLutSelector = 0x0170, kLutEnable = 0x0180, kCalibrationMode = 0x0190;

struct Report {
    std::uint64_t total, transferred;
    // The tests expect 0 for the starting report, 1 for chunks, 2 next to last and 3 last on
    // success, 4 last on failure or cancel, and 5 for the checksum mismatch.
    std::uint32_t state;
    std::int32_t result;
    // Held as text of its own, so reports can be checked after the transfer, when the pointer
    // given to the callback need no longer be valid.
    std::string message;
};

// Records every progress report; answers false at the report number `cancelAt`.
struct Recorder {
    std::vector<Report> reports;
    // Counted from 0. The default matches no report number, so the transfer is never cancelled.
    int cancelAt = -1;
    std::function<void()> onChunk;  // called at each chunk report
    static bool callback(vyxMemTransferInfo* info, void* self) {
        auto* r = static_cast<Recorder*>(self);
        r->reports.push_back({info->totalBytes, info->transferredBytes, info->state, info->result,
                              info->message != nullptr ? info->message : ""});
        // Runs after the report is stored and before the library gets its answer, so a test can
        // change the camera's file or read settings in the middle of a transfer.
        if (info->state == 1 && r->onChunk) r->onChunk();
        // The report was just added, so size minus one is its own number: with cancelAt 2 the
        // third report is answered with false.
        return static_cast<int>(r->reports.size()) - 1 != r->cancelAt;
    }
};

class Transfer : public CameraFixture {
protected:
    void TearDown() override {
        // The library's own account of what went wrong.
        if (HasFailure())
            for (const auto& line : log().startingWith(""))
                if (line.first <= kWarningLevel) std::cerr << "  log: " << line.second << "\n";
        CameraFixture::TearDown();
    }
    // The stream is a temporary that ends with its statement, so the content is written and the
    // file closed before the path is returned. An existing file of that name is replaced.
    std::string pcFile(const std::string& name, const std::string& content) {
        const std::string path = tree.path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Reads the store directly, without the transfer code under test. A negative count becomes
    // "<absent>", which keeps a missing file apart from an empty one.
    std::string cameraFile(const char* name) {
        std::vector<char> buf(1 << 20);
        const std::int64_t n = control().file_get(0, name, buf.data(), buf.size());
        return n < 0 ? std::string("<absent>") : std::string(buf.data(), std::size_t(n));
    }
    // Reads the producer's running count. Tests take it before and after a call: an unchanged
    // number shows that the library left the camera's files alone.
    std::uint64_t fileOperations() {
        MockCounters c{};
        control().counters(0, &c);
        return c.fileOperations;
    }
    // The 9000 is the time-out in milliseconds for a file operation. Without a Recorder no
    // callback is passed.
    vyxErr download(const std::string& path, const char* selector, Recorder* r = nullptr) {
        return vyxFileDownloadToDevice(device, device, path.c_str(), selector, 9000, r ? &Recorder::callback : nullptr,
                                       r);
    }
    // The info struct only points into path, which is enough because the caller's string outlives
    // the call. Bit 0 of options turns the checksum comparison off.
    vyxErr upload(const std::string& path, const char* selector, Recorder* r = nullptr, std::uint32_t options = 0) {
        const vyxFileTransferInfo info{path.c_str(), selector, options};
        return vyxFileUploadFromDeviceEx(device, device, &info, 9000, r ? &Recorder::callback : nullptr, r);
    }
    TempTree tree;
};

// With a buffer of four the ten bytes travel as 4, 4 and 2, and the bytes done are reported before
// the first chunk and after each one: 0, 4, 8, 10.
TEST_F(Transfer, TenBytesInChunksOfFour) {
    openCamera("filebuf=4");
    Recorder r;
    ASSERT_EQ(download(pcFile("ten.bin", "0123456789"), "UserData", &r), 0);
    EXPECT_EQ(cameraFile("UserData"), "0123456789");

    std::vector<std::pair<std::uint64_t, std::string>> chunkReports;
    for (const auto& rep : r.reports)
        if (rep.state == 1) chunkReports.emplace_back(rep.transferred, rep.message);
    const std::vector<std::pair<std::uint64_t, std::string>> expected{{0, "Data transfer in progress..."},
                                                                      {4, "Data transfer in progress..."},
                                                                      {8, "Data transfer in progress..."},
                                                                      {10, "Data transfer finished successfully!"}};
    EXPECT_EQ(chunkReports, expected);
    // Guards the look at the next to last report below.
    ASSERT_GE(r.reports.size(), 3u);
    EXPECT_EQ(r.reports.front().state, 0u);
    EXPECT_EQ(r.reports[r.reports.size() - 2].state, 2u);
    EXPECT_EQ(r.reports.back().state, 3u);
    EXPECT_EQ(r.reports.back().transferred, 10u);
    EXPECT_EQ(r.reports.back().message, "Transfer finished successful");

    // And back again, in chunks of four too.
    Recorder back;
    // A new name, so the bytes read back can only come from the upload.
    const std::string copy = tree.path("copy.bin");
    ASSERT_EQ(upload(copy, "UserData", &back), 0);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(VYX::readWholeFile(copy, got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "0123456789");
    EXPECT_EQ(back.reports.back().state, 3u);
    EXPECT_EQ(back.reports.back().total, 10u);
}

TEST_F(Transfer, CancelAtTheStartTouchesNoCameraFile) {
    openCamera("filebuf=4");
    ASSERT_EQ(control().file_put(0, "UserData", "keep", 4), 0);
    const std::uint64_t before = fileOperations();
    // Both directions must ask the callback before they open anything on the camera.
    for (bool isDownload : {true, false}) {
        Recorder r;
        r.cancelAt = 0;
        // The download needs a real file to get as far as its first report; the upload gets a name
        // that must not exist afterwards.
        const std::string path = isDownload ? pcFile("c.bin", "abcdef") : tree.path("c-up.bin");
        const vyxErr code = isDownload ? download(path, "UserData", &r) : upload(path, "UserData", &r);
        EXPECT_EQ(code, -109) << isDownload;
        // The starting report, answered with false, and the closing one with state 4; no chunk
        // report comes between them.
        ASSERT_EQ(r.reports.size(), 2u) << isDownload;
        EXPECT_EQ(r.reports[1].state, 4u);
        EXPECT_EQ(r.reports[1].result, -109);
    }
    EXPECT_EQ(fileOperations(), before);
    EXPECT_EQ(cameraFile("UserData"), "keep");
    EXPECT_FALSE(fs::exists(tree.path("c-up.bin")));
}

// Report 2 arrives while bytes are still to be sent and the camera file is open, so the library
// must close it on the way out. A file left open would make the second download fail.
TEST_F(Transfer, CancelDuringChunksClosesTheFile) {
    openCamera("filebuf=4");
    Recorder r;
    r.cancelAt = 2;  // starting report, first chunk, second chunk
    EXPECT_EQ(download(pcFile("d.bin", "0123456789"), "UserData", &r), -109);
    // The next transfer finds no file left open.
    EXPECT_EQ(download(pcFile("e.bin", "xyz"), "UserData"), 0);
    EXPECT_EQ(cameraFile("UserData"), "xyz");
}

TEST_F(Transfer, CameraAnswersAndChecksums) {
    struct Case {
        const char* label;
        // How many operations get their normal answer first: 0 hits the first write, 1 the second.
        std::uint32_t skip;
        // The byte count the camera claims. A 3 with status success is fewer than the chunk of 4
        // and must count as an error, not as the end of the file.
        std::int64_t result;
        std::int32_t status;
        bool isDownload;
        // On writing, failure and fatal error both give -200. On reading they differ: -110 for a
        // failure, -111 for a fatal error.
        vyxErr code;
    };
    const Case cases[] = {
        {"short chunk on write", 0, 3, MOCKCTL_FILE_SUCCESS, true, -110},
        {"failure on second write", 1, -1, MOCKCTL_FILE_FAILURE, true, -200},
        {"fatal error on write", 0, -1, MOCKCTL_FILE_FATAL, true, -200},
        {"short chunk on read", 0, 3, MOCKCTL_FILE_SUCCESS, false, -110},
        {"failure on read", 1, -1, MOCKCTL_FILE_FAILURE, false, -110},
        {"fatal error on read", 0, -1, MOCKCTL_FILE_FATAL, false, -111},
    };
    openCamera("filebuf=4");
    for (const auto& c : cases) {
        // Put back in each round, because a download in an earlier case may have overwritten part
        // of it.
        ASSERT_EQ(control().file_put(0, "UserData", "0123456789", 10), 0);
        ASSERT_EQ(control().file_inject(0, c.skip, c.result, c.status), 0);
        const std::string out = tree.path(std::string(c.label) + ".out");
        Recorder r;
        const vyxErr code =
            c.isDownload ? download(pcFile("in.bin", "abcdefghij"), "UserData", &r) : upload(out, "UserData", &r);
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_EQ(r.reports.back().state, 4u) << c.label;
        EXPECT_EQ(r.reports.back().result, c.code) << c.label;
        // A failed upload must leave no partial PC file. Download cases never use this path, so
        // for them the check holds by itself.
        EXPECT_FALSE(fs::exists(out)) << c.label;
    }
    // Nothing stayed open: a clean transfer follows.
    EXPECT_EQ(download(pcFile("ok.bin", "fine"), "UserData"), 0);
}

// A file operation the camera keeps reporting active is given up after the caller's
// time-out, and the transfer fails; a short wait is no fault.
TEST_F(Transfer, FileOperationTheCameraKeepsActiveEndsAtTheCallersTimeout) {
    // Three busy answers are over long before 300 ms, so that transfer succeeds; a million outlast
    // it and end in -110.
    const struct {
        const char* label;
        const char* config;
        vyxErr code;
    } cases[] = {
        {"active for three reads", "filebuf=4;cmd_busy_reads=3", 0},
        {"active for a million reads", "filebuf=4;cmd_busy_reads=1000000", -110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        openCamera(c.config);
        Recorder r;
        const vyxErr code = vyxFileDownloadToDevice(device, device, pcFile("in.bin", "abcdefghij").c_str(), "UserData",
                                                    300, &Recorder::callback, &r);
        EXPECT_EQ(code, c.code);
        ASSERT_FALSE(r.reports.empty());
        EXPECT_EQ(r.reports.back().result, c.code);
        if (c.code == 0) EXPECT_EQ(cameraFile("UserData"), "abcdefghij");
        bool timedOut = false;
        // Nothing in this loop clears the log between rounds, so the case that times out stands
        // last; placed first, its line could be found again by the other one.
        for (const auto& line : log().startingWith(""))
            timedOut = timedOut || line.second.find("still runs the file operation after 300 ms") != std::string::npos;
        EXPECT_EQ(timedOut, c.code != 0);
        vyxCloseDevice(device);
        // Each case opens a camera with its own configuration; zero marks that the handle just
        // closed must not be used again.
        device = 0;
    }
}

// The file goes to the camera a chunk at a time from the disk: what cannot be a camera
// file is refused before anything is read or written on the camera.
TEST_F(Transfer, FileIsReadInBoundedPiecesAndWhatCannotBeACameraFileIsRefused) {
    openCamera("filebuf=4096");
    ASSERT_EQ(control().file_put(0, "UserData", "kept", 4), 0);
    const std::string fifo = tree.path("fifo.bin");
    // Opening a fifo for reading normally blocks until a writer appears, so a library that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = tree.path("huge.bin");
    {
        // resize_file needs a file that exists, so an empty one is made first.
        std::ofstream(huge, std::ios::binary) << "";
        // 5 GiB is more than a 32-bit size can express, so a length cut to 32 bits would look like
        // 1 GiB and pass.
        fs::resize_file(huge, (std::uint64_t{5} << 30));  // sparse: nothing on the disk
    }
    const struct {
        const char* label;
        std::string path;
        vyxErr code;
    } refused[] = {
        {"fifo without a writer", fifo, -104},
        {"larger than a camera file", huge, -105},
        {"folder", tree.mkdir("folder"), -104},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        const std::uint64_t before = fileOperations();
        EXPECT_EQ(download(c.path, "UserData"), c.code);
        // Compared before cameraFile is called, so the number covers the refused download alone.
        EXPECT_EQ(fileOperations(), before);
        EXPECT_EQ(cameraFile("UserData"), "kept");
    }

    // Several checksum blocks and a tail that is no whole word: the streamed checksum is
    // the one of the whole file, which the camera checks.
    std::string content(200003, '\0');
    // The term i / 251 shifts the pattern as it goes. With i * 7 alone it would repeat every 256
    // bytes, every chunk of 4096 would look the same, and swapped or repeated chunks would go
    // unnoticed. The length 200003 is 50000 words and 3 bytes.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const std::string path = pcFile("blocks.bin", content);
    ASSERT_EQ(download(path, "UserData"), 0);
    EXPECT_EQ(cameraFile("UserData"), content);
    VYX::FileReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.size(), content.size());
    std::uint32_t sum = 0;
    ASSERT_TRUE(reader.checksum(sum));
    // The reader sums the file piece by piece; the result must equal the sum over the whole buffer
    // in memory.
    EXPECT_EQ(sum, VYX::FileAccessUtils::CalculateChecksum(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                           content.size()));
    std::uint8_t past[8];
    // Asks for 8 bytes where only 4 are left: the read fails as a whole and does not return a
    // short count.
    EXPECT_FALSE(reader.read(content.size() - 4, past, sizeof past));
    EXPECT_FALSE(VYX::FileReader(fifo).isOpen());
}

TEST_F(Transfer, ChecksumMismatchKeepsThePcFileUnwritten) {
    openCamera("filebuf=4");
    ASSERT_EQ(control().file_put(0, "UserData", "0123456789", 10), 0);
    const std::string out = pcFile("old.bin", "previous");
    Recorder r;
    // The camera's file changes under the transfer: its checksum no longer
    // matches the bytes received.
    r.onChunk = [&] { control().file_put(0, "UserData", "ABCDEFGHIJ", 10); };
    EXPECT_EQ(upload(out, "UserData", &r), -110);
    std::vector<std::uint8_t> kept;
    ASSERT_TRUE(VYX::readWholeFile(out, kept));
    // The received bytes may reach the PC file only after the comparison, otherwise the old
    // content would be lost here.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    bool mismatchReported = false;
    for (const auto& rep : r.reports)
        mismatchReported |= rep.state == 5 && rep.result == -110 && rep.message == "Checksum does not match!";
    EXPECT_TRUE(mismatchReported);

    // Options bit 0 skips the comparison.
    ASSERT_EQ(control().file_put(0, "UserData", "0123456789", 10), 0);
    Recorder again;
    // The same change of the camera's file happens again, but now the upload succeeds because
    // nobody compares.
    again.onChunk = r.onChunk;
    ASSERT_EQ(control().file_put(0, "UserData", "0123456789", 10), 0);
    EXPECT_EQ(upload(out, "UserData", &again, 1), 0);
}

TEST_F(Transfer, EmptyFilesUnacceptedSelectorsAndUnwritablePcFiles) {
    openCamera("filebuf=4");
    // An empty PC file is refused before the camera file is opened.
    const std::uint64_t before = fileOperations();
    EXPECT_EQ(download(pcFile("empty.bin", ""), "UserData"), -104);
    EXPECT_EQ(download(tree.path("missing.bin"), "UserData"), -104);
    // Neither the empty nor the missing PC file may cost a single camera operation.
    EXPECT_EQ(fileOperations(), before);

    // An empty camera file comes back as an empty PC file.
    ASSERT_EQ(control().file_put(0, "UserSet2", "", 0), 0);
    const std::string out = tree.path("empty-copy.bin");
    // An empty camera file is a valid result, unlike an empty PC file on the way to the camera,
    // which is refused with -104.
    ASSERT_EQ(upload(out, "UserSet2"), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);

    // The PC file cannot be written: an error, not a silent success.
    ASSERT_EQ(control().file_put(0, "UserData", "data", 4), 0);
    Recorder r;
    // The parent folders do not exist, so the failure shows only when the PC file is to be
    // written, after the camera file was there to read.
    EXPECT_EQ(upload(tree.path("no/such/folder/x.bin"), "UserData", &r), -110);
    EXPECT_EQ(r.reports.back().state, 4u);

    EXPECT_EQ(download(pcFile("x.bin", "x"), "NoSuchFile"), -105);
    EXPECT_EQ(upload(tree.path("y.bin"), "NoSuchFile"), -105);
    // A null path and a null selector are each refused as a bad argument, also with no callback
    // given.
    EXPECT_EQ(vyxFileDownloadToDevice(device, device, nullptr, "UserData", 0, nullptr, nullptr), -105);
    EXPECT_EQ(vyxFileDownloadToDevice(device, device, "/x", nullptr, 0, nullptr, nullptr), -105);
    // Accepted although the camera does not list it; the camera then refuses it.
    EXPECT_TRUE(VYX::isSupportedFileType(device, "GammaLut"));
    // Names are compared with letter case.
    EXPECT_FALSE(VYX::isSupportedFileType(device, "gammalut"));
    EXPECT_NE(download(pcFile("g.bin", "DD"), "GammaLut"), 0);
}

// The type is told from the first bytes of the PC file: "BREF" leads to DSNULUT1 and "UserSet" to
// UserSet1, names the test camera knows.
TEST_F(Transfer, UpdateFileTypeAsksTheCameraForNewerNames) {
    openCamera();
    char type[32] = {};
    // The test camera has only the older names.
    EXPECT_EQ(vyxGetUpdateFileType(device, pcFile("b.bin", "BREF1234").c_str(), type, sizeof type), 0);
    EXPECT_STREQ(type, "DSNULUT1");
    EXPECT_EQ(vyxGetUpdateFileType(device, pcFile("u.bin", "UserSet.").c_str(), type, sizeof type), 0);
    EXPECT_STREQ(type, "UserSet1");
}

TEST_F(Transfer, FirstLineDivisorFollowsTheRegionWidth) {
    openCamera();
    VYX::vyxInfoBlock<24> block{};
    block.deviceHandle = device;
    // The decoder joins two values with the high byte first: 0x0F * 256 + 0xA0 is 3840 + 160 =
    // 4000.
    block.values[8].red = 0x0F;
    block.values[9].red = 0xA0;  // 4000
    const struct {
        // The limit lies between the two widths: at 8192 the divisor is 80 and the value 50, one
        // pixel more makes it 50 and the value 80.
        std::uint32_t width;
        std::uint64_t value;
    } cases[] = {{8192, 4000 / 80}, {8193, 4000 / 50}};
    for (const auto& c : cases) {
        // The width is read from the camera during decoding, so changing the register between the
        // calls is enough and the block stays the same.
        setReg(0x01C0, c.width);
        VYX::vyxDecodedInfoBlock d{};
        ASSERT_EQ(VYX::vyxDecodeFirstInfoBlock(block, d), 0);
        EXPECT_EQ(d.integerValue3, c.value) << c.width;
    }
}

// On the Zuzaro to Image producer the transport time-outs are raised for the
// transfer and written back afterwards, whatever the outcome.
class S2iTransfer : public VyxFixture {
protected:
    void SetUp() override {
        VyxFixture::SetUp();
        const std::string producer = tree.copy(MOCKPRODUCER_GEVTLS2I_CTI, "s2i/gevtls2i.cti");
        auto devices = discover(tree.path("s2i"));
        ASSERT_FALSE(devices.empty());
        device = open(devices.front());
        ASSERT_NE(device, 0u);
        knobs = std::make_unique<Knobs>(producer);
        ASSERT_TRUE(knobs->ok());
        // These two values are what every case must find again at the end. They belong to the
        // local device module, not to the camera.
        ASSERT_EQ(vyxSetFeatureInt(device, "GVCPAckTimeout", 300, VYX::VYX_LOCAL_DEVICE_MODULE), 0);
        ASSERT_EQ(vyxSetFeatureInt(device, "HeartbeatTimeout", 3000, VYX::VYX_LOCAL_DEVICE_MODULE), 0);
    }
    void TearDown() override {
        // SetUp may have stopped at an assertion before a device was open, hence the test for 0.
        // The device is closed before the knobs on its producer go.
        if (device != 0) vyxCloseDevice(device);
        knobs.reset();
        VyxFixture::TearDown();
    }
    std::pair<std::int64_t, std::int64_t> timeouts() {
        // Starting at -1 keeps a value that was never read apart from the real time-outs.
        std::int64_t ack = -1, heartbeat = -1;
        vyxGetFeatureInt(device, "GVCPAckTimeout", &ack, VYX::VYX_LOCAL_DEVICE_MODULE);
        vyxGetFeatureInt(device, "HeartbeatTimeout", &heartbeat, VYX::VYX_LOCAL_DEVICE_MODULE);
        return {ack, heartbeat};
    }
    TempTree tree;
    vyxHandle device = 0;
    std::unique_ptr<Knobs> knobs;
};

TEST_F(S2iTransfer, TimeoutsRaisedDuringTheTransferAndRestored) {
    ASSERT_EQ(knobs->control.file_put(0, "UserData", "0123456789", 10), 0);
    const std::string in = tree.write("in.bin", "abcdef");
    const std::string empty = tree.write("empty.bin", "");
    const struct {
        const char* label;
        bool isDownload;
        // A reference, because some cases name a local string. The temporaries from tree.path live
        // as long as the array only since it is filled by braces; a constructor in this struct
        // would end that and leave dangling references.
        const std::string& path;
        // The caller's time-out, which is also the heartbeat wanted during the transfer: 90000 is
        // taken as it is, 1000000000 is limited to 600000.
        std::uint64_t heartbeat;
        vyxErr code;
        // A -1 means that no chunk is expected and the look at the values during the transfer is
        // left out.
        std::int64_t ackDuring, heartbeatDuring;
    } cases[] = {
        // The download raises the acknowledge time-out further, to its maximum.
        {"download", true, in, 90000, 0, 10000, 90000},
        {"upload", false, tree.path("out.bin"), 90000, 0, 2000, 90000},
        {"upload with a heartbeat beyond the range", false, tree.path("out2.bin"), 1000000000, 0, 2000, 600000},
        {"empty download", true, empty, 90000, -104, -1, -1},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        Recorder r;
        // Samples both time-outs from inside the transfer, the only moment at which the raised
        // values can be seen.
        r.onChunk = [&] { seen.push_back(timeouts()); };
        const vyxErr code = c.isDownload ? vyxFileDownloadToDevice(device, device, c.path.c_str(), "UserData",
                                                                   c.heartbeat, &Recorder::callback, &r)
                                         : vyxFileUploadFromDevice(device, device, c.path.c_str(), "UserData",
                                                                   c.heartbeat, &Recorder::callback, &r);
        EXPECT_EQ(code, c.code) << c.label;
        if (c.ackDuring >= 0) {
            ASSERT_FALSE(seen.empty()) << c.label;
            EXPECT_EQ(seen.front(), std::make_pair(c.ackDuring, c.heartbeatDuring)) << c.label;
        }
        // Checked for the refused empty download too: an early return must not leave raised values
        // behind.
        EXPECT_EQ(timeouts(), std::make_pair(std::int64_t{300}, std::int64_t{3000})) << c.label;
    }
}

// --- Calibration upload ------------------------------------------------------------

vyxCalibrationParameters baseParameters() {
    // Whatever is not set below stays zero, so the region is off and has no lines until a test
    // fills it in.
    vyxCalibrationParameters p{};
    p.targetRed = p.targetGreen = p.targetBlue = p.targetFourth = 200;
    p.firstValidPixel = 0;
    p.contrast = 1.0;
    return p;
}

// What quillfen writes for the image and the (already valid) parameters.
std::string expectedDataSet(const std::string& tiff, bool shading, const vyxCalibrationParameters& p,
                            const std::string& folder) {
    // Loads the image with the library's own reader but fills the generator's parameters here, so
    // the test covers how the library turns its parameters into those of quillfen.
    VYX::vyxNewBufferEventData image;
    // Failures come back as text that no data set equals, so the caller's comparison fails and
    // shows the reason.
    if (VYX::loadTiffImage(tiff, image) != 0) return "<no image>";
    const auto& info = image.imageInfo;
    quillfenReferenceParameters r{};
    r.generation = QUILLFEN_GENERATION_KIRT;
    r.dataSetNumber = 1;
    r.kind = shading ? 1 : 0;
    // Only shading tables use the band and the targets of the caller; the dark tables take the
    // whole image and 255 for each target.
    r.firstLine = shading ? std::int32_t(p.roiStartLine) : 0;
    r.lineCount = shading ? std::int32_t(p.roiLineCount) : std::int32_t(info.height);
    r.targetRed = shading ? std::int32_t(p.targetRed) : 255;
    r.targetGreen = shading ? std::int32_t(p.targetGreen) : 255;
    r.targetBlue = shading ? std::int32_t(p.targetBlue) : 255;
    r.targetInfrared = shading ? std::int32_t(p.targetFourth) : 255;
    r.leftExtrapolationOff = r.rightExtrapolationOff = 1;
    r.firstValidPixel = std::int32_t(p.firstValidPixel);
    // The last pixel is included: first pixel 16 and width 64 give 79.
    r.lastValidPixel = r.firstValidPixel + std::int32_t(info.width) - 1;
    r.segmentEnabled[0] = 1;
    r.segmentStart[0] = std::uint32_t(p.firstValidPixel);
    r.segmentWidth[0] = info.width;
    r.singlePlaneId = info.channels == 1 ? 3 : 0;
    const int bits = int(VYX::calibrationBitsPerSample(info.pixelFormat));
    std::vector<std::uint16_t> out(std::size_t(getRequiredBufferSize(11, std::int32_t(info.width))) + 9);
    // The struct holds a bare pointer, so the vector must live until createReferenceFile has
    // returned.
    r.outputBuffer = out.data();
    // Samples above 8 bits take two bytes each, so a line of 48 pixels in three channels at 16
    // bits is 48 * 3 * 2 = 288 bytes long.
    const quillfenImage img{static_cast<const std::uint8_t*>(image.data),
                            std::int32_t(info.width),
                            r.lineCount,
                            info.channels == 1 ? 0 : (info.channels == 3 ? 1 : 2),
                            std::int32_t(info.width * info.channels * (bits == 8 ? 1 : 2)),
                            bits};
    const std::string path = folder + "/expected.set";
    if (createReferenceFile(&r, &img, path.c_str(), "", 0) != 0) return "<generator failed>";
    std::vector<std::uint8_t> bytes;
    VYX::readWholeFile(path, bytes);
    // Callers use the same folder over and over; removing the file makes sure no later call reads
    // a stale one.
    fs::remove(path);
    return {bytes.begin(), bytes.end()};
}

class Calibration : public Transfer {
protected:
    void SetUp() override {
        Transfer::SetUp();
        // Points HOME into the temporary tree, because files such as reference_file.dsnu would go
        // there; the tests can then look for leftovers without touching the real home folder.
        m_home = std::make_unique<ScopedEnv>("HOME", tree.mkdir("home"));
    }
    void TearDown() override {
        // Ends the override first, the reverse of the order in SetUp.
        m_home.reset();
        Transfer::TearDown();
    }
    std::string home() { return tree.path("home"); }
    std::unique_ptr<ScopedEnv> m_home;
};

TEST_F(Calibration, UploadedTableEqualsTheGeneratorsDataSet) {
    const struct {
        const char* label;
        // Filled in the order width, height, samples, bits, ImageDepth and rows per strip, so {64,
        // 6, 1, 16, 10, 4} is a grey image with 10 used bits in 16.
        TiffTags tags;
    } images[] = {
        {"grey 8", {64, 6, 1, 8, 0, 4}},
        {"grey 16 without depth", {64, 6, 1, 16, 0, 4}},
        {"grey 16 depth 10", {64, 6, 1, 16, 10, 4}},
        {"rgb 8", {48, 4, 3, 8, 0, 4}},
        {"rgb 16 without depth", {48, 4, 3, 16, 0, 3}},
        {"rgb 16 depth 10", {48, 4, 3, 16, 10, 3}},
    };
    const struct {
        std::int32_t lutType;
        const char* file;
        bool shading;
        // The other table of the same kind: 0 and 1 are the dark pair, 2 and 3 the shading pair.
        // Uploading one must switch its partner off.
        std::uint32_t chosen, other;  // LUTSelector values
    } luts[] = {{1, "DSNULUT1", false, 0, 1},
                {2, "DSNULUT2", false, 1, 0},
                {3, "PRNULUT1", true, 2, 3},
                {4, "PRNULUT2", true, 3, 2},
                {7, "DSNULUT1", false, 0, 1}};
    openCamera("filebuf=256");
    for (const auto& im : images) {
        const std::string tiff = tree.path(std::string(im.label) + ".tif");
        ASSERT_TRUE(writeTiff(tiff, im.tags, tiffPixels(im.tags))) << im.label;
        for (const auto& lut : luts) {
            const std::string what = std::string(im.label) + " / " + lut.file;
            // Old content, so an upload that never reached the file would be noticed.
            control().file_put(0, lut.file, "old", 3);
            // Not zero beforehand, so the 0 found afterwards must have been written by the call.
            setReg(kCalibrationMode, 3);
            // Partner on and chosen table off is the opposite of the wanted end state, so both
            // changes are seen. The enable registers lie 4 bytes apart, one for each selector
            // value: selector 2 is at 0x0188.
            setReg(kLutEnable + 4 * lut.other, 1);
            setReg(kLutEnable + 4 * lut.chosen, 0);
            auto p = baseParameters();
            p.firstValidPixel = 16;
            ASSERT_EQ(vyxGenerateAndUploadCalibrationData(device, lut.lutType, 0, &p, nullptr, tiff.c_str()), 0)
                << what;
            auto valid = p;
            // The parameters leave the band at zero lines, which the library widens to the whole
            // image; the expected table gets that corrected band by hand.
            valid.roiStartLine = 0;
            valid.roiLineCount = im.tags.height;
            EXPECT_EQ(cameraFile(lut.file), expectedDataSet(tiff, lut.shading, valid, tree.root())) << what;
            EXPECT_EQ(reg(kCalibrationMode), 0u) << what;
            EXPECT_EQ(reg(kLutSelector), lut.chosen) << what;
            EXPECT_EQ(reg(kLutEnable + 4 * lut.chosen), 1u) << what;
            EXPECT_EQ(reg(kLutEnable + 4 * lut.other), 0u) << what;
            // The file used on the way to the camera must be gone after the upload.
            EXPECT_FALSE(fs::exists(home() + "/reference_file.dsnu")) << what;
            EXPECT_FALSE(fs::exists(home() + "/reference_file.prnu")) << what;
        }
    }
}

TEST_F(Calibration, ShadingParametersAreCorrectedToTheImage) {
    openCamera("filebuf=256");
    const TiffTags tags{64, 20, 1, 16, 0, 5};  // Mono12: targets up to 4095
    const std::string tiff = tree.path("grey.tif");
    ASSERT_TRUE(writeTiff(tiff, tags, tiffPixels(tags)));
    const struct {
        const char* label;
        std::int64_t roiEnabled, first, count, targetRed;
        // A band is kept only if it ends before the last line: 2 + 10 = 12 of 20 lines stays, 10 +
        // 10 = 20 becomes the whole image. A target outside the range goes to the maximum of 4095,
        // also when it is negative.
        std::int64_t wantFirst, wantCount, wantRed;
    } cases[] = {
        {"band kept", 1, 2, 10, 300, 2, 10, 300},       {"band reaching the last line", 1, 10, 10, 300, 0, 20, 300},
        {"band of no lines", 1, 3, 0, 300, 0, 20, 300}, {"band starting outside", 1, 25, 2, 300, 0, 20, 300},
        {"band off", 0, 2, 10, 300, 0, 20, 300},        {"red above 12 bits", 0, 0, 0, 5000, 0, 20, 4095},
        {"red below zero", 0, 0, 0, -1, 0, 20, 4095},
    };
    for (const auto& c : cases) {
        auto p = baseParameters();
        p.roiEnabled = c.roiEnabled;
        p.roiStartLine = c.first;
        p.roiLineCount = c.count;
        p.targetRed = c.targetRed;
        ASSERT_EQ(vyxGenerateAndUploadCalibrationData(device, 3, 0, &p, nullptr, tiff.c_str()), 0) << c.label;
        // The expected table is built from the corrected numbers, so equal bytes prove the
        // correction without a look at the library's own copy of the parameters.
        auto valid = p;
        valid.roiStartLine = c.wantFirst;
        valid.roiLineCount = c.wantCount;
        valid.targetRed = c.wantRed;
        EXPECT_EQ(cameraFile("PRNULUT1"), expectedDataSet(tiff, true, valid, tree.root())) << c.label;
    }
}

TEST_F(Calibration, SaveToFileAndItsRefusals) {
    const TiffTags tags{32, 4, 1, 8, 0, 4};
    const std::string tiff = tree.path("g.tif");
    ASSERT_TRUE(writeTiff(tiff, tags, tiffPixels(tags)));
    auto p = baseParameters();
    const std::string out = tree.path("saved.dsnu");
    // Device 0: saving to a file works from the image alone and needs no camera.
    ASSERT_EQ(vyxGenerateAndSaveCalibrationDataToFile(0, 1, 0, &p, nullptr, tiff.c_str(), out.c_str()), 0);
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(VYX::readWholeFile(out, saved));
    EXPECT_EQ(std::string(saved.begin(), saved.end()), expectedDataSet(tiff, false, p, tree.root()));

    // Counted after the successful save, so that saved.dsnu is included and a refused call that
    // adds or removes an entry changes the number.
    const auto before = std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator());
    EXPECT_EQ(vyxGenerateAndSaveCalibrationDataToFile(0, 1, 0, &p, nullptr, tiff.c_str(), ""), -200);
    EXPECT_EQ(vyxGenerateAndSaveCalibrationDataToFile(0, 3, 0, &p, nullptr, tiff.c_str(), out.c_str()), -200);
    EXPECT_EQ(vyxGenerateAndSaveCalibrationDataToFile(0, 1, 0, &p, nullptr, tree.path("none.tif").c_str(), out.c_str()),
              -200);
    // Missing parameters are a bad argument with a code of their own; the refusals before it give
    // -200.
    EXPECT_EQ(vyxGenerateAndSaveCalibrationDataToFile(0, 1, 0, nullptr, nullptr, tiff.c_str(), out.c_str()), -105);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator()), before);
    // Nor the generator's default file (its diagnostic dumps may be there).
    for (const auto& e : fs::recursive_directory_iterator(home()))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".csv") << e.path();
}

TEST_F(Calibration, MalformedTiffGivesAnErrorAndUploadsNothing) {
    openCamera("filebuf=256");
    const TiffTags tags{64, 16, 1, 8, 0, 2};
    const std::string good = tree.path("good.tif");
    ASSERT_TRUE(writeTiff(good, tags, tiffPixels(tags)));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(VYX::readWholeFile(good, bytes));
    // Cut the file in the middle of its pixels (libtiff puts them first).
    bytes.resize(8 + 64 * 5);
    // 328 bytes are left: the 8-byte header and 5 of 16 lines. The tag directory behind the pixels
    // is lost as well, so the header points past the end of the file.
    const std::string cut = tree.path("cut.tif");
    ASSERT_TRUE(VYX::writeWholeFile(cut, bytes));
    control().file_put(0, "DSNULUT1", "old", 3);
    auto p = baseParameters();
    EXPECT_EQ(vyxGenerateAndUploadCalibrationData(device, 1, 0, &p, nullptr, cut.c_str()), -103);
    EXPECT_EQ(cameraFile("DSNULUT1"), "old");
    EXPECT_FALSE(fs::exists(home() + "/reference_file.dsnu"));
    // Far smaller than the 1024 values of a full result, which is enough because the call must
    // fail before it writes pixels.
    std::uint32_t out[8] = {};
    std::uint32_t maximum = 0;
    EXPECT_EQ(vyxGenerateReferenceImage(device, 2, 0, &p, nullptr, cut.c_str(), out, &maximum), -103);
}

TEST_F(Calibration, ReferenceImageStaysBetweenZeroAndTheTarget) {
    // A delivered Mono8 image with a bright middle.
    const std::uint32_t w = 32, h = 4;
    std::vector<std::uint8_t> pixels(w * h);
    // Columns 9 to 23 get 120 and the others 100.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) pixels[y * w + x] = std::uint8_t(100 + (x > 8 && x < 24 ? 20 : 0));
    VYX::vyxNewBufferEventData image;
    image.imageInfo = {w, h, w, 1, 0x01080001};
    image.dataSize = pixels.size();
    image.data = std::malloc(pixels.size());
    std::memcpy(image.data, pixels.data(), pixels.size());

    const struct {
        const char* label;
        double gain, offset;
        std::int64_t first, count;
        // The large negative offset must stop at 0 and not wrap round to a huge unsigned value. A
        // gain of 50 makes 5000 out of 100, so each pixel ends at the target of 200. Unusable
        // bands must still give values from 1 to 200.
        std::uint32_t low, high;  // bounds of every value
    } cases[] = {
        {"large negative offset", 1.0, -100000.0, 0, h, 0, 0}, {"capped at the target", 50.0, 0.0, 0, h, 200, 200},
        {"band of no lines", 1.0, 0.0, 0, 0, 1, 200},          {"band past the image", 1.0, 0.0, 2, 50, 1, 200},
        {"band starting outside", 1.0, 0.0, -3, 2, 1, 200},
    };
    for (const auto& c : cases) {
        auto p = baseParameters();
        p.contrast = c.gain;
        p.brightness = c.offset;
        p.roiStartLine = c.first;
        p.roiLineCount = c.count;
        // The fill value lies far above each upper bound, so a pixel the call leaves unwritten
        // fails the check.
        std::vector<std::uint32_t> out(w * h, 0xDEADBEEF);
        std::uint32_t maximum = 0;
        // The image is passed in memory and the path is null, so neither a camera nor a TIFF file
        // is involved.
        ASSERT_EQ(vyxGenerateReferenceImage(0, 2, 1, &p, &image, nullptr, out.data(), &maximum), 0) << c.label;
        for (std::uint32_t v : out) {
            EXPECT_GE(v, c.low) << c.label;
            EXPECT_LE(v, c.high) << c.label;
        }
        EXPECT_LE(maximum, 200u) << c.label;
    }
}

}  // namespace
