// The program settings of the application, kept in "Brenn.ini" in the data folder.
//
// The main window makes one shared instance and hands it to the cameras (which pass it
// on to their streams), the viewers and the camera options page. An instance reads the
// file once, in its constructor; every setter that changes a value emits
// `onConfigChange`, which rewrites the file at once. Grab threads read while the GUI
// thread writes, so every member is read and written under one lock.
//
// The class is also the one place that knows the per-user data folder
// (<XDG data>/Brindlemar/Marlo2, private to the user): log, window state, downloads and
// the colour recipe lie below it.
#pragma once

#include <cstdint>
#include <mutex>

#include <QObject>
#include <QString>

#include "model/qt/ConfigValues.h"

namespace brindle::settings {
class SettingsSnapshot;
}

class ConfigData : public QObject {
    Q_OBJECT

public:
    static constexpr std::int32_t kDefaultBuffersPerStream = 5;
    static constexpr std::uint64_t kDefaultImageWaitTimeoutMs = 30000;

    // Sets the defaults, then reads "Brenn.ini".
    explicit ConfigData(QObject* parent = nullptr);

    // <XDG data>/Brindlemar/Marlo2, created private (0700) when missing. Empty when no
    // home folder can be found.
    static QString getDataFolderPath();
    // Data folder + "Brenn.ini".
    static QString getIniFilePath();
    // Data folder + "recipe/QDImageProcessing.ColvixCalcRecipe.json".
    static QString getColvixCalcRecipePath();
    // Copies the compiled-in default file `resource` (a Qt resource path) to `relativePath`
    // below the data folder when no file is there; an existing file is never replaced. True
    // when the file is there afterwards; a failure is logged.
    static bool provideDefaultFile(const QString& resource, const QString& relativePath);

    // Why "Brenn.ini" could not be read ("<path>: <reason>"), empty when it could or was
    // missing. While it is set the defaults are used and the file is never written.
    QString fileProblem() const;

    // Key `Display_Corrupt_Frames`.
    bool getDisplayCorruptFrames() const;
    void setDisplayCorruptFrames(bool value);
    // Key `Draw_Images`: the displays' draw mode (2: every n-th image).
    std::uint8_t getDrawImages() const;
    void setDrawImages(std::uint8_t value);
    // The n of draw mode 2 (not stored). At least 1: a smaller value is stored as 1.
    std::int32_t getDrawImageInterval() const;
    void setDrawImageInterval(std::int32_t value);
    // Key `Image_Wait_Timeout_Milliseconds`.
    std::uint64_t getImageWaitTimeout() const;
    void setImageWaitTimeout(std::uint64_t milliseconds);
    // Key `Ignore_Image_Timeout`.
    bool getIgnoreImageTimeout() const;
    void setIgnoreImageTimeout(bool value);
    // Key `Stops_On_Error`.
    bool getStopsOnError() const;
    void setStopsOnError(bool value);
    // Key `XML_Caching_Enabled`.
    void setXmlCachingEnabled(bool value);
    // Key `View_Config_Widget_Enabled`.
    void setViewConfigWidgetEnabled(bool value);
    // Key `Load_Plugins_Enabled`.
    void setLoadPluginsEnabled(bool value);
    // Key `LSB_Enabled`.
    bool getLsbEnabled() const;
    void setLsbEnabled(bool value);
    // Key `Feature_Visibility_Level` (a VYX::vyxFeatureVisibility level).
    std::int32_t getFeatureVisibilityLevel() const;
    void setFeatureVisibilityLevel(std::int32_t level);
    // The frame count of an acquisition burst (not stored).
    void setAcquisitionBurstFrameCount(std::uint64_t count);

    // Key `Num_Buffers_Per_Stream`: the stream's entry, else `Global_Num_Buffers`.
    std::int32_t getNumBuffersForStream(const QString& streamName) const;
    bool hasNumBuffersForStream(const QString& streamName) const;
    // A null or empty name sets `Global_Num_Buffers`. A stream cannot acquire without a
    // buffer: counts below 1 throw std::invalid_argument.
    void setNumBuffersForStream(const char* streamName, std::int32_t count);

    // A copy of every setting.
    ConfigValues getConfiguration() const;

    // The image-saving memory, read and written straight in the file:
    // `Settings/Last_Image_Format` and `Path/Image_Save_Path`.
    QString getLastImageFormat() const;
    // Empty when absent or when that folder no longer exists.
    QString getImageSavePath() const;
    // Stores the file's suffix; logs an error for a missing file or one without suffix.
    void saveImageFormat(const QString& filePath);
    // Stores the absolute folder of the file (which need not exist).
    void saveImageSavePath(const QString& filePath);

public slots:
    // Rewrites groups `Settings` and `SNR`; other keys of the file stay.
    void toWriteConfigFile();

signals:
    void onConfigChange();

private:
    void readFile(const brindle::settings::SettingsSnapshot& file);
    // False for a file without the settings section (the first start).
    static bool hasSettingsSection(const QByteArray& text);
    // False (and logged under `tag`) while the file could not be read.
    bool fileMayBeWritten(const char* tag) const;
    // Stores `value` into `member` under the lock; emits onConfigChange when it differed.
    template <class T>
    void update(T ConfigValues::*member, T value);

    mutable std::mutex m_mutex;
    ConfigValues m_values;
    QString m_fileProblem;
};
