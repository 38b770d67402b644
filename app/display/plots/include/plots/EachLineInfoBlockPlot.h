// The info-block plot: one field of the per-line info blocks of a frame over its rows.
#pragma once

#include "plots/Plot.h"

class EachLineInfoBlockPlotWorker;

class EachLineInfoBlockPlot : public Plot {
    Q_OBJECT

public:
    explicit EachLineInfoBlockPlot(std::shared_ptr<ConfigData> settings);
    ~EachLineInfoBlockPlot() override;

    void createWorker() override;
    int exportToCSV(const QString& path) override;
    int getMaxValue() override;
    void setAxisLabels() override;
    // The y axis of the current field: numbers, or "False"/"True" for the overspeed flag.
    void checkGrayscaleChange() override;
    // Mono formats decode without a line counter: the shell hides that field for them.
    void setLineCountFieldHidden(bool hide);
    int fieldIndex() const { return m_fieldIndex; }

private:
    void onFieldChanged(int index);
    EachLineInfoBlockPlotWorker* infoWorker();

    int m_fieldIndex = 0;
};
