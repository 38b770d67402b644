// The small window in which the user switches the channels of a plot on and off.
#pragma once

#include <cstdint>

#include <QWidget>

class PlotHost;
class QCheckBox;

class PlotOptions : public QWidget {
    Q_OBJECT

public:
    enum Flag : std::uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, Total = 16 };

    // A window of its own (no parent); the plot owns and deletes it.
    explicit PlotOptions(PlotHost* plot);

    bool isChannelEnabled(std::uint32_t flag) const { return (m_flags & flag) != 0; }
    void addChannelFlag(std::uint32_t flag) { m_flags |= flag; }
    std::uint32_t channelFlags() const { return m_flags; }
    bool isAlphaAvailable();
    // Total only for the histogram, Alpha only with alpha data.
    void updateOptionVisibility();

public slots:
    void makeActive();

private:
    void onBoxClicked(QCheckBox* box, std::uint32_t flag);

    std::uint32_t m_flags = Red | Green | Blue | Alpha;
    PlotHost* m_plot;
    QCheckBox* m_total = nullptr;
    QCheckBox* m_alpha = nullptr;
};
