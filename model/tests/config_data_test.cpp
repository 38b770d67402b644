// ConfigData: the settings file's reader and writer, the setters' change rule, the
// image-saving memory and the data folder, each test in a data folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <brindle/log/log.h>
#include <hostile/HostileFiles.h>
#include <sys/stat.h>

#include "model/qt/ConfigData.h"

namespace fs = std::filesystem;
namespace blog = brindle::log;

namespace {

struct Seen {
    blog::Severity severity;
    std::string tag;
    std::string message;
};

class RecordingSink : public blog::Sink {
public:
    // Copies tag and message into strings of its own, so the entries stay valid after the record
    // is gone. The lock guards the list against records logged from several threads.
    void write(const blog::Record& r) override {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({r.severity, std::string(r.tag), std::string(r.message)});
    }
    int count(const std::string& tag, const std::string& message) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        // Each comparison adds 0 or 1. Tag and message must match as a whole, so a test has to
        // spell out the complete log text.
        for (const Seen& s : m_seen) n += s.tag == tag && s.message == message;
        return n;
    }
    int countWithSeverity(blog::Severity severity) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const Seen& s : m_seen) n += s.severity == severity;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// The tag under which the reader logs missing sections and keys. Refused values are logged under
// the constructor's tag instead, so the two kinds can be counted apart.
constexpr const char* kLookupTag = "ConfigData::set_ini_file_error";
constexpr int kKeysRead = 19;

class ConfigDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder must exist before the environment variable points to it. The
        // variable is set before a test builds its first ConfigData, so the settings land below
        // this folder and not in the user's own.
        ASSERT_TRUE(home.isValid());
        ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
        sink = std::make_shared<RecordingSink>();
        // Lets messages of every severity through to the sink; a filtered warning would look like
        // one that was never logged.
        blog::defaultLogger().setMaxSeverity(blog::Severity::verbose);
        blog::defaultLogger().addSink(sink);
    }
    // The logger is shared by the whole process, so without this the sink would go on collecting
    // the messages of later tests.
    void TearDown() override { blog::defaultLogger().removeSink(sink.get()); }

    QString dataFolder() const { return home.path() + "/Brindlemar/Marlo2"; }
    QString iniPath() const { return dataFolder() + "/Brenn.ini"; }

    void writeIni(const QByteArray& text) {
        // An ASSERT in a helper leaves only the helper. The test goes on after a failure here,
        // though it is marked as failed.
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray readIni() const {
        QFile file(iniPath());
        // A file that cannot be opened gives the same empty array as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    std::shared_ptr<RecordingSink> sink;
};

// Builds the full warning text because the sink compares whole messages: "Swap_Word" gives
// "[WARNING] - Brenn.ini: key [Swap_Word] not found".
std::string notFound(const char* key) { return std::string("[WARNING] - Brenn.ini: key [") + key + "] not found"; }

TEST_F(ConfigDataTest, DataFolderIsPrivateBelowTheUsersDataHome) {
    // Nothing has created the folder so far, so asking for the path has to do it. The permission
    // check in the next line depends on this call coming first.
    EXPECT_EQ(ConfigData::getDataFolderPath(), dataFolder());
    EXPECT_EQ(fs::status(dataFolder().toStdString()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(ConfigData::getIniFilePath(), iniPath());
    EXPECT_EQ(ConfigData::getColvixCalcRecipePath(), dataFolder() + "/recipe/QDImageProcessing.ColvixCalcRecipe.json");
}

TEST_F(ConfigDataTest, FolderOthersCanWriteIsNeverWrittenInto) {
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    // Set in a step of its own, because the process's umask can take bits away from a folder as it
    // is created. The folder now is open to everyone, and the settings must stay out of it.
    fs::permissions(dataFolder().toStdString(), fs::perms::all);
    ConfigData config;
    config.setLsbEnabled(true);
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_GE(sink->count("ConfigData::toWriteConfigFile", "Brenn.ini not written: no private data folder"), 1);
    // The refused write concerns the file alone; the new value still holds in memory for this
    // instance.
    EXPECT_TRUE(config.getLsbEnabled());
}

// The reader as a table of file texts: what each leaves in the settings and which
// lookup warnings it logs.
struct ReadCase {
    const char* name;
    const char* text;                                   // null: no file
    // A row states only how the result differs from default-constructed values. An empty function
    // therefore means that everything in the text was refused or absent.
    std::function<void(ConfigValues&)> expect;          // applied to the defaults
    // A count of 0 asserts that the warning is absent. Warnings a row does not list are not
    // checked.
    std::vector<std::pair<std::string, int>> warnings;  // text and how often
    bool firstStart = false;                            // the defaults are written as the settings section
};

TEST_F(ConfigDataTest, ReaderTable) {
    const std::vector<ReadCase> cases = {
        // The first start is quiet: no lookup warning, the defaults written.
        {"missing file gives the defaults",
         nullptr,
         [](ConfigValues&) {},
         {{"[WARNING] - Brenn.ini: could not be opened", 0}, {notFound("Draw_Images"), 0}},
         true},
        {"missing section",
         "[Other]\nDraw_Images=2\n",
         [](ConfigValues&) {},
         {{"[WARNING] - Brenn.ini: section not found", 0}, {notFound("Draw_Images"), 0}},
         true},
        {"missing keys warn once each",
         "[Settings]\nDraw_Images=2\n",
         [](ConfigValues& v) { v.m_drawImages = 2; },
         {{notFound("Global_Num_Buffers"), 1}, {notFound("LSB_Enabled"), 1}, {notFound("Draw_Images"), 0}}},
        {"upper-case names and blanks around '='",
         "  [SETTINGS]\r\n\tGLOBAL_NUM_BUFFERS   =   7 \r\n",
         [](ConfigValues& v) { v.m_globalNumBuffers = 7; },
         {}},
        {"only the exact word true counts",
         "[Settings]\nLoad_Plugins_Enabled=True\nLSB_Enabled=true\n",
         [](ConfigValues& v) {
             // "True" with a capital letter reads as false; it is neither accepted as true nor
             // refused in favour of the default.
             v.m_loadPluginsEnabled = false;
             v.m_lsbEnabled = true;
         },
         {}},
        {"a word where a number is expected and the reverse",
         "[Settings]\nDisplay_Corrupt_Frames=true\nXML_Caching_Enabled=1\nView_Config_Widget_Enabled=0\n",
         [](ConfigValues& v) { v.m_viewConfigWidgetEnabled = false; },
         {}},
        {"a key below a later section is found",
         "[Settings]\nDraw_Images=0\n[Path]\nFeature_Visibility_Level=1\n",
         [](ConfigValues& v) {
             // The [Path] header does not end the search, so the key below it counts as if it
             // stood under [Settings].
             v.m_drawImages = 0;
             v.m_featureVisibilityLevel = 1;
         },
         {}},
        {"an empty value is passed over",
         "[Settings]\nGlobal_Num_Buffers=\nGlobal_Num_Buffers = 9\nSwap_Word=\n",
         [](ConfigValues& v) { v.m_globalNumBuffers = 9; },
         {{notFound("Swap_Word"), 1}}},
        {"buffer counts below 1 are ignored", "[Settings]\nGlobal_Num_Buffers=-5\n", [](ConfigValues&) {}, {}},
        {"zero buffers are ignored", "[Settings]\nGlobal_Num_Buffers=0\n", [](ConfigValues&) {}, {}},
        {"values past what the options allow keep the defaults",
         "[Settings]\nGlobal_Num_Buffers=2000000000\nDraw_Images=258\nFeature_Visibility_Level=99\n"
         "Image_Wait_Timeout_Milliseconds=18446744073709551615\nDefault_Packet_Delay=-1\n",
         [](ConfigValues&) {},
         {}},
        {"text that is no whole number keeps the default",
         "[Settings]\nGlobal_Num_Buffers=1e308\nImage_Wait_Timeout_Milliseconds=1500ms\nPacketsOutOfOrder=x\n"
         "Swap_Word=2\n",
         [](ConfigValues&) {},
         {}},
        {"the edges of each range are read",
         "[Settings]\nGlobal_Num_Buffers=99\nDraw_Images= 2 \nFeature_Visibility_Level=4\n"
         "Image_Wait_Timeout_Milliseconds=4294967295\n",
         [](ConfigValues& v) {
             // These are the upper ends of the ranges: 99 buffers, draw mode 2, visibility level 4
             // and a timeout of 4294967295, which is 0xFFFFFFFF. The blanks around the 2 must not
             // make it count as text.
             v.m_globalNumBuffers = 99;
             v.m_drawImages = 2;
             v.m_featureVisibilityLevel = 4;
             v.m_imageWaitTimeoutMs = 0xFFFFFFFFu;
         },
         {}},
        {"pixel format in hexadecimal",
         "[Settings]\nDisplay_Pixel_Format=0x01080001\n",
         [](ConfigValues& v) { v.m_displayPixelFormat = 0x01080001; },
         {}},
        {"the last log flag set wins",
         "[Settings]\nDetailed_Log_Info=1\nDetailed_Log_Warning=1\nDetailed_Log_Error=0\n",
         [](ConfigValues& v) { v.m_logDetail = ConfigValues::kLogDetailWarning; },
         {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left a file, its own or one written on a first start, and a row
        // without text needs the file to be missing.
        QFile::remove(iniPath());
        if (c.text) writeIni(c.text);
        // This sink sees only the construction of this row's object, so its counts belong to one
        // row. The fixture's sink gathers the messages of all rows for the check of refused values
        // after the loop.
        auto before = std::make_shared<RecordingSink>();
        blog::defaultLogger().addSink(before);
        ConfigData config;
        blog::defaultLogger().removeSink(before.get());

        ConfigValues expected;
        c.expect(expected);
        EXPECT_TRUE(config.getConfiguration() == expected);
        for (const auto& [text, times] : c.warnings) EXPECT_EQ(before->count(kLookupTag, text), times) << text;
        if (c.firstStart) {
            // Reads the file through QSettings and not through ConfigData, so a mistake shared by
            // its writer and reader cannot hide.
            const QSettings written(iniPath(), QSettings::IniFormat);
            EXPECT_EQ(written.value("Settings/Global_Num_Buffers").toInt(), ConfigData::kDefaultBuffersPerStream);
            EXPECT_EQ(written.value("Settings/Image_Wait_Timeout_Milliseconds").toULongLong(),
                      ConfigData::kDefaultImageWaitTimeoutMs);
            // What was in the file stays.
            if (c.text) EXPECT_EQ(written.value("Other/Draw_Images").toInt(), 2);
            // The second start finds the file the first one wrote and must read the same values
            // from it.
            ConfigData again;
            EXPECT_TRUE(again.getConfiguration() == expected);
        }
    }
    // One warning per refused value, naming the key, the text and the range.
    for (const char* text :
         {"Global_Num_Buffers -5 is not a number from 1 to 99", "Global_Num_Buffers 0 is not a number from 1 to 99",
          "Global_Num_Buffers 2000000000 is not a number from 1 to 99",
          "Global_Num_Buffers 1e308 is not a number from 1 to 99", "Draw_Images 258 is not a number from 0 to 2",
          "Feature_Visibility_Level 99 is not a number from 1 to 4",
          "Image_Wait_Timeout_Milliseconds 18446744073709551615 is not a number from 0 to 4294967295",
          "Image_Wait_Timeout_Milliseconds 1500ms is not a number from 0 to 4294967295",
          "Default_Packet_Delay -1 is not a number from 0 to 4294967295",
          "PacketsOutOfOrder x is not a number from 0 to 255", "Swap_Word 2 is not a number from 0 to 1"})
        EXPECT_EQ(sink->count("ConfigData::ConfigData", std::string("Brenn.ini: ") + text + "; the default is used"), 1)
            << text;
}

// A file with values out of range is read as defaults and not rewritten until a value changes;
// then only sound values are written.
TEST_F(ConfigDataTest, OutOfRangeValuesAreNeverWrittenBack) {
    // 4294967297 is 2^32 + 1, which cut down to 32 bits would be 1, a valid buffer count. The
    // default 5 expected below shows that the range is checked on the full number, before any
    // narrowing.
    const char* text = "[Settings]\nGlobal_Num_Buffers=4294967297\nImage_Wait_Timeout_Milliseconds=1e308\n";
    writeIni(text);
    ConfigData config;
    // Reading alone leaves the file byte for byte as it was, refused values included.
    EXPECT_EQ(readIni(), QByteArray(text));
    // One changed setting rewrites the section, and the two refused entries now carry the defaults
    // 5 and 30000.
    config.setLsbEnabled(true);
    const QByteArray written = readIni();
    EXPECT_TRUE(written.contains("Global_Num_Buffers=5\n")) << written.constData();
    EXPECT_TRUE(written.contains("Image_Wait_Timeout_Milliseconds=30000\n")) << written.constData();
}

// A FIFO, a folder or a huge file in the settings file's place: the constructor returns at
// once with the defaults and the refusal, no setter writes over the thing, and the readers of
// the image-saving memory give nothing.
TEST_F(ConfigDataTest, SettingsFileThatIsNoFileIsRefusedAtOnceAndKept) {
    using brindle::testing::Hostile;
    const struct {
        Hostile kind;
        // The reason must match the text of fileProblem() exactly, after the path and a colon. The
        // size limit of 4194304 bytes is 4 MiB, and the huge file has 8 GiB.
        std::string reason;
    } cases[] = {
        {Hostile::Fifo, "not a regular file (a FIFO)"},
        {Hostile::Folder, "not a regular file (a folder)"},
        {Hostile::Huge, "larger than 4194304 bytes (8589934592 bytes)"},
    };
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    for (const auto& c : cases) {
        const char* row = brindle::testing::hostileName(c.kind);
        SCOPED_TRACE(row);
        brindle::testing::makeHostile(c.kind, iniPath().toStdString());
        struct stat before {};
        // stat looks at the entry without opening it, so it does not wait on the FIFO.
        ASSERT_EQ(::stat(iniPath().toLocal8Bit().constData(), &before), 0);
        // Opening a FIFO for reading normally waits until a writer appears, so a constructor that
        // simply opened the file would hang in the first row. That is why the body runs inside
        // runBounded.
        brindle::testing::runBounded(row, [&] {
            ConfigData config;
            EXPECT_EQ(config.fileProblem().toStdString(), iniPath().toStdString() + ": " + c.reason);
            EXPECT_EQ(config.getImageWaitTimeout(), 30000u);
            EXPECT_EQ(config.getFeatureVisibilityLevel(), 3);
            // Negating the current value makes this a change whatever the default is. Setting an
            // equal value would not attempt a write, and the row would prove nothing.
            config.setLsbEnabled(!config.getLsbEnabled());
            // The picture's folder does exist, so the empty answers below come from the refused
            // settings file and not from a missing folder.
            config.saveImageSavePath(dataFolder() + "/picture.tif");
            EXPECT_TRUE(config.getLastImageFormat().isEmpty());
            EXPECT_TRUE(config.getImageSavePath().isEmpty());
        });
        EXPECT_GE(sink->count("ConfigData::toWriteConfigFile",
                              "Brenn.ini not written: " + iniPath().toStdString() + ": " + c.reason),
                  1);
        struct stat after {};
        ASSERT_EQ(::stat(iniPath().toLocal8Bit().constData(), &after), 0);
        // The mode carries the kind of entry and the inode its identity, so a replacement by a new
        // regular file would show up even if the name stayed the same.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        // Removes a folder as well as a FIFO or a file, which clears the path for the next row.
        fs::remove_all(iniPath().toStdString());
    }
}

// The file is read once and whole: a file of many valid-looking lines gives the values of the
// first matching lines, and a file just within the bound is read.
TEST_F(ConfigDataTest, LargeFileWithinTheBoundIsRead) {
    // Draw_Images stands at the very start and the visibility level at the very end, so a reader
    // that stopped part of the way would return the default level 3 instead of 4.
    QByteArray text = "[Settings]\nDraw_Images=2\n";
    const QByteArray filler = "Unknown_Key_Of_Another_Program=1234567890\n";
    while (text.size() + filler.size() + 40 < qsizetype{4} << 20) text += filler;
    // The loop keeps 40 bytes free and this line takes 27 of them. The text ends at 4194256 bytes,
    // 48 below the limit of 4194304.
    text += "Feature_Visibility_Level=4\n";
    writeIni(text);
    ConfigData config;
    EXPECT_TRUE(config.fileProblem().isEmpty()) << config.fileProblem().toStdString();
    EXPECT_EQ(config.getDrawImages(), 2);
    EXPECT_EQ(config.getFeatureVisibilityLevel(), 4);
}

// Without a settings file the options read as the settings description gives them.
TEST_F(ConfigDataTest, DefaultsWithoutAFileAreTheDescribedOnes) {
    const ConfigData config;
    EXPECT_TRUE(config.getDisplayCorruptFrames());
    EXPECT_EQ(config.getDrawImages(), 1);
    EXPECT_EQ(config.getDrawImageInterval(), 10);
    EXPECT_EQ(config.getImageWaitTimeout(), 30000u);
    EXPECT_FALSE(config.getIgnoreImageTimeout());
    EXPECT_FALSE(config.getStopsOnError());
    EXPECT_EQ(config.getFeatureVisibilityLevel(), 3);
}

TEST_F(ConfigDataTest, RoundTripThroughANewInstanceKeepsEverySetting) {
    // Besides the values the setters change below, the text holds settings this test never sets,
    // such as the packet delay. They have to survive each rewrite through being read and written
    // again.
    writeIni(
        "[Settings]\nDetailed_Log_Warning=1\nDisplay_Pixel_Format=0x01080001\nSwap_Word=1\n"
        "Default_Packet_Delay=250\nPacketsOutOfOrder=3\nFindMaxPacketSize=1\nLast_Image_Format=tif\n"
        "[Path]\nImage_Save_Path=/somewhere\n[DefaultProducers]\nrookwell=1\n");
    ConfigData first;
    first.setNumBuffersForStream("DS0_4660", 3);
    first.setNumBuffersForStream("DS1_4660", 12);
    // An empty stream name addresses the global count. DS9 has no count of its own and so gets
    // this 8 further down, while DS1_4660 keeps its 12.
    first.setNumBuffersForStream("", 8);
    first.setDisplayCorruptFrames(true);
    first.setDrawImages(2);
    first.setImageWaitTimeout(1234);
    first.setIgnoreImageTimeout(true);
    first.setStopsOnError(true);
    first.setXmlCachingEnabled(true);
    first.setViewConfigWidgetEnabled(false);
    first.setLoadPluginsEnabled(false);
    first.setLsbEnabled(true);
    first.setFeatureVisibilityLevel(1);

    // Built while the first object still lives and without an explicit save, so it sees only what
    // the setters wrote at once.
    ConfigData second;
    EXPECT_TRUE(second.getConfiguration() == first.getConfiguration());
    const ConfigValues v = second.getConfiguration();
    EXPECT_EQ(v.m_logDetail, ConfigValues::kLogDetailWarning);
    EXPECT_EQ(v.m_displayPixelFormat, 0x01080001u);
    EXPECT_EQ(second.getNumBuffersForStream("DS1_4660"), 12);
    EXPECT_EQ(second.getNumBuffersForStream("DS9"), 8);
    EXPECT_TRUE(second.hasNumBuffersForStream("DS0_4660"));
    EXPECT_FALSE(second.hasNumBuffersForStream("DS9"));

    const QByteArray text = readIni();
    EXPECT_TRUE(text.contains("Display_Pixel_Format=0x01080001")) << text.constData();
    EXPECT_TRUE(text.contains("Detailed_Log_Warning=1"));
    // The log detail is one value in memory but a row of flags in the file. The writer sets the
    // matching flag to 1 and writes this other one as 0.
    EXPECT_TRUE(text.contains("Detailed_Log_Register=0"));
    EXPECT_TRUE(text.contains("[SNR]"));
    // Keys the writer was not asked to change stay.
    EXPECT_TRUE(text.contains("rookwell=1"));
    EXPECT_EQ(second.getLastImageFormat(), "tif");
}

TEST_F(ConfigDataTest, PerStreamCountsBelowOneInTheFileAreIgnored) {
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        // QSettings stores the map in its own encoding, so the file is made with it and not from
        // plain text. The enclosing block ends its life, which writes the file out before
        // ConfigData reads it.
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue("Settings/Num_Buffers_Per_Stream", QVariantMap{{"DS0", -3}, {"DS1", 4}, {"DS2", 0}});
    }
    ConfigData config;
    EXPECT_FALSE(config.hasNumBuffersForStream("DS0"));
    EXPECT_FALSE(config.hasNumBuffersForStream("DS2"));
    // A refused entry is dropped, not clamped, so the stream falls back to the global count. The
    // valid DS1 entry in the same map is kept.
    EXPECT_EQ(config.getNumBuffersForStream("DS0"), ConfigData::kDefaultBuffersPerStream);
    EXPECT_EQ(config.getNumBuffersForStream("DS1"), 4);
    EXPECT_EQ(sink->count("ConfigData::ConfigData",
                          "Brenn.ini: the buffer count of stream DS0 is not a number from 1 to 99 and ignored"),
              1);
}

TEST_F(ConfigDataTest, SettersEmitAndWriteOnlyOnChange) {
    ConfigData config;
    config.toWriteConfigFile();
    // Changed by hand behind the object's back: any rewrite would put the 1 back.
    QByteArray written = readIni();
    // If the line were missing, the replacement below would do nothing and the later comparison
    // could no longer notice a rewrite.
    ASSERT_TRUE(written.contains("Draw_Images=1\n"));
    written.replace("Draw_Images=1\n", "Draw_Images=7\n");
    writeIni(written);
    QSignalSpy changes(&config, &ConfigData::onConfigChange);

    // Each setter gets back the value it already holds, so none of the calls may emit the signal
    // or touch the file.
    const ConfigValues v = config.getConfiguration();
    config.setDisplayCorruptFrames(v.m_displayCorruptFrames);
    config.setDrawImages(v.m_drawImages);
    config.setDrawImageInterval(v.m_drawImageInterval);
    config.setImageWaitTimeout(v.m_imageWaitTimeoutMs);
    config.setIgnoreImageTimeout(v.m_ignoreImageTimeout);
    config.setStopsOnError(v.m_stopsOnError);
    config.setXmlCachingEnabled(v.m_xmlCachingEnabled);
    config.setViewConfigWidgetEnabled(v.m_viewConfigWidgetEnabled);
    config.setLoadPluginsEnabled(v.m_loadPluginsEnabled);
    config.setLsbEnabled(v.m_lsbEnabled);
    config.setFeatureVisibilityLevel(v.m_featureVisibilityLevel);
    config.setAcquisitionBurstFrameCount(v.m_acquisitionBurstFrameCount);
    config.setNumBuffersForStream("", v.m_globalNumBuffers);
    // A null name addresses the global count just as an empty one does, and that count is
    // unchanged here.
    config.setNumBuffersForStream(nullptr, v.m_globalNumBuffers);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(readIni(), written);

    // The number equals the global count, but DS0 had no entry of its own until now. The same call
    // repeated changes nothing, so the signal count stays at 1.
    config.setNumBuffersForStream("DS0", v.m_globalNumBuffers);  // a new entry is a change
    EXPECT_EQ(changes.count(), 1);
    config.setNumBuffersForStream("DS0", v.m_globalNumBuffers);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_NE(readIni(), written);
}

TEST_F(ConfigDataTest, BufferCountsBelowOneAreRefused) {
    ConfigData config;
    QSignalSpy changes(&config, &ConfigData::onConfigChange);
    // Covers a stream's own count and the global one. The exception must come before anything is
    // stored or signalled, which the checks after the loop confirm.
    for (const char* stream : {"DS0", ""}) {
        for (std::int32_t count : {0, -1}) {
            EXPECT_THROW(config.setNumBuffersForStream(stream, count), std::invalid_argument);
        }
    }
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(config.hasNumBuffersForStream("DS0"));
    EXPECT_EQ(config.getNumBuffersForStream("DS0"), ConfigData::kDefaultBuffersPerStream);
}

TEST_F(ConfigDataTest, DrawIntervalIsAtLeastOne) {
    ConfigData config;
    // Unlike the buffer counts, an interval that is too small is raised to 1 and not refused: 0
    // and -7 both end up as 1, while 3 stays 3.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{3, 3}, {1, 1}, {0, 1}, {-7, 1}};
    for (const auto& [given, stored] : cases) {
        config.setDrawImageInterval(given);
        EXPECT_EQ(config.getDrawImageInterval(), stored) << given;
    }
}

TEST_F(ConfigDataTest, FailedWriteIsLogged) {
    // A link into a folder that is not there: no file to read, and none can be written (a
    // folder in the file's place is refused before any write, see above).
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    // Opening the link for writing follows it to a target whose folder does not exist, so the
    // write itself fails, past the check for things that are no regular file.
    ASSERT_TRUE(QFile::link(home.path() + "/missing-folder/Brenn.ini", iniPath()));
    ConfigData config;
    config.setStopsOnError(true);
    // Once for the defaults of the first start, once for the setter.
    EXPECT_EQ(sink->count("ConfigData::toWriteConfigFile", "Could not write " + iniPath().toStdString()), 2);
    // The failed write does not undo the change in memory.
    EXPECT_TRUE(config.getStopsOnError());
}

TEST_F(ConfigDataTest, ImageSavingMemory) {
    ConfigData config;
    QTemporaryDir images;
    const QString folder = images.path() + "/shots";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file need not exist, as only its folder is remembered. The folder is checked again when
    // it is asked for, so removing it makes the getter return an empty string.
    config.saveImageSavePath(folder + "/not-yet-written.png");
    EXPECT_EQ(config.getImageSavePath(), folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(config.getImageSavePath(), QString());

    const QString noSuffix = images.path() + "/image";
    const QString tiff = images.path() + "/image.tiff";
    for (const QString& path : {noSuffix, tiff}) {
        // Opening for writing creates the file, and the destructor closes it. An empty file is
        // enough, because the format is taken from the name.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QSignalSpy changes(&config, &ConfigData::onConfigChange);
    // Unlike the save path, the format is remembered only for a file that exists and has an
    // extension. Both refusals leave it empty.
    config.saveImageFormat(images.path() + "/missing.png");
    EXPECT_EQ(sink->count("ConfigData::saveImageFormat", "File does not exist"), 1);
    config.saveImageFormat(noSuffix);
    EXPECT_EQ(sink->count("ConfigData::saveImageFormat", "File has no extension"), 1);
    EXPECT_EQ(config.getLastImageFormat(), QString());
    config.saveImageFormat(tiff);
    // The format is the extension without its dot.
    EXPECT_EQ(config.getLastImageFormat(), "tiff");
    // What is remembered about saving images is no setting in the sense of onConfigChange, so even
    // the accepted format emits nothing.
    EXPECT_EQ(changes.count(), 0);
    // The sink has listened since SetUp, so these two refusals are the only errors of the whole
    // test; starting without a settings file logs none.
    EXPECT_EQ(sink->countWithSeverity(blog::Severity::error), 2);
}

}  // namespace
