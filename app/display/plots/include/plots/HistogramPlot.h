// The histogram view: how often each grey level occurs, per channel and in total, drawn
// as semi-transparent bars.
#pragma once

#include <QColor>
#include <QHash>

#include "plots/Plot.h"

class HistogramPlot : public Plot {
    Q_OBJECT

public:
    struct BarParams {
        QColor colour;
        QString name;
    };

    explicit HistogramPlot(std::shared_ptr<ConfigData> settings);
    // The worker thread must have ended before this destructor finishes: after that m_barParams is
    // gone and virtual calls reach Plot's versions, so the join in ~Plot() alone would come too
    // late.
    ~HistogramPlot() override;

    void createWorker() override;
    void setBarData(const QList<double>& keys, const ChannelMap& data) override;
    void createBars() override;
    // Left empty so that Plot's version adds no line graphs; the picture comes from createBars().
    void createGraphs() override {}
    void updatePlotColors() override;
    void updateGraphVisibility() override;
    void computeStatistics(PlotStatistics& out, const ChannelMap& data) override;
    int exportToCSV(const QString& path) override;
    int getDataCount() override;
    int getMaxValue() override;
    bool hasAlphaData() override;
    bool isHistogram() override { return true; }
    void setAxisLabels() override;
    void resetAxisRanges() override;

private:
    QHash<int, BarParams> m_barParams;
};
