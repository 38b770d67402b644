// The colour page: the camera's colour correction matrix (4 x 4 gains and four offsets,
// "ColortoColor") and its colour-to-grey conversion (four gains, "ColortoGrey"), at most
// one of the two switched on. The A row and column show only for formats with alpha.
#pragma once

#include <array>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"

class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;

namespace Ui {
class Color;
}

class ColorWidget : public BasePluginWidget {
public:
    // Throws when the camera's "PixelColorFilter" cannot be read: no page for such a camera.
    ColorWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                QWidget* parent);
    ~ColorWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    // One coefficient: its value-selector entry, the transformation it belongs to, its box.
    struct Cell {
        QString entry;
        const QString& transformation;
        QDoubleSpinBox* box;
    };
    // The 24 cells: the colour matrix in the order of its entry names, then the grey gains.
    std::vector<Cell> cells() const;

    void setupMatrix();
    void copyRange(const QList<QDoubleSpinBox*>& boxes, double defaultStep);
    void connectMatrixCells();
    void readColorMatrix();
    void readGreyGains();
    void readEnableStates();
    void readEnableState(const QString& transformation, QCheckBox* box, QWidget* panel);
    void refreshColorMatrix();
    void updateBitMultipliers();
    void updateFourthChannel();
    void onColorTransformEnableChanged(bool on);
    void onGreyTransformEnableChanged(bool on);
    void onMatrixCellChanged(const Cell& cell, double value);
    void updateMatrixCell(const QString& entry, const QStringList& names, const QList<QDoubleSpinBox*>& boxes);
    void readCells(const QStringList& names, const QList<QDoubleSpinBox*>& boxes);
    void showFourthChannel(QGridLayout* grid, bool shown, int firstRow, int lastRow, int firstColumn, int lastColumn);

    void refreshFilter();
    void refreshChangedValue();
    int pixelFormatCode();
    void logError(const QString& context, const std::exception& error);

    std::unique_ptr<Ui::Color> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface& m_pluginHost;
    QStringList colorCellNames;
    QList<QDoubleSpinBox*> colorCellBoxes;
    QStringList greyCellNames;
    QList<QDoubleSpinBox*> greyCellBoxes;
    bool matrixInitialized = false;
};
