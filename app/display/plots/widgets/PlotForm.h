// The widgets of the plot window's form, built in code.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QWidget>

class GLImageView;

namespace brindle::plots {

struct PlotForm {
    // Builds the form into `plot`; the view area gets `viewArea` (whose viewport is `view`).
    void setupUi(QWidget* plot, QWidget* viewArea);
    // A named child by object name, for the widgets a subclass hides.
    QWidget* widget(const char* objectName) const;

    QScrollArea* outerScrollArea = nullptr;
    QGroupBox* linePlotBox = nullptr;
    QWidget* viewArea = nullptr;
    QGroupBox* buttonRow = nullptr;
    QPushButton* csvButton = nullptr;
    QPushButton* saveButton = nullptr;
    QLabel* xValue = nullptr;
    QLabel* yValue = nullptr;
    QLabel* meanValue = nullptr;
    QLabel* stdDevValue = nullptr;
    QLabel* minValue = nullptr;
    QLabel* maxValue = nullptr;
    QWidget* infoBlock = nullptr;
    QComboBox* subViewType = nullptr;
    QGroupBox* viewOptions = nullptr;
    QSpinBox* yMin = nullptr;
    QSpinBox* yMax = nullptr;
    QSpinBox* xMin = nullptr;
    QSpinBox* xMax = nullptr;
    QPushButton* selectROI = nullptr;
    QPushButton* optionButton = nullptr;
    QPushButton* resetButton = nullptr;

private:
    QWidget* m_root = nullptr;
};

}  // namespace brindle::plots
