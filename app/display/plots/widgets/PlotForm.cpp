/*
 * Builds the widgets of a plot window from top to bottom: the plot area, the file buttons with the
 * cursor and statistics labels, the subview selector, and the range, ROI and option controls.
 * Small helpers create the recurring kinds of widget and give them the object names by which
 * widget() finds them. setupUi has to run before the form is used, since it sets the widget
 * pointers and the root of that search. Qt's parent tree owns the widgets; the form's members just
 * point to them.
 */
#include "PlotForm.h"

#include <mutex>

#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "NumberLabel.h"
#include "plots/ObjectNames.h"

// A resource file in a static library is registered only when asked for.
static void initPlotQrc() { Q_INIT_RESOURCE(plots); }

namespace brindle::plots {
namespace {

QFrame* verticalLine(QWidget* parent, const char* name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLabel* valueLabel(QWidget* parent, const char* name, const QString& toolTip = {}) {
    auto* l = new NumberLabel(parent);
    l->setObjectName(name);
    l->setEnabled(false);
    l->setStyleSheet(names::kValueStyle);
    // Narrower than a long number: squeezed, the label elides it (whole in its tool tip).
    l->setMinimumWidth(40);
    if (!toolTip.isEmpty()) l->setToolTip(toolTip);
    return l;
}

// The icons come with this library's resources; without them the button shows its text.
QPushButton* iconButton(QWidget* parent, const char* name, const char* icon, const QString& toolTip,
                        const QString& fallback) {
    static std::once_flag once;
    // The resources must be registered before the first icon is loaded, and once is enough for all
    // forms. initPlotQrc stands outside the namespace because Q_INIT_RESOURCE cannot be used
    // inside one.
    std::call_once(once, initPlotQrc);
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    const QIcon pixmap(QString::fromLatin1(icon));
    // An icon made from a missing file is not null, so the list of sizes is what shows whether a
    // picture was loaded.
    if (pixmap.availableSizes().isEmpty())
        b->setText(fallback);
    else
        b->setIcon(pixmap);
    b->setToolTip(toolTip);
    return b;
}

QSpinBox* spinBox(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    // Typing 120 reports 120 when the entry is finished, not 1, 12 and 120. Each report makes Plot
    // redraw and may push the opposite bound, which half-typed numbers would do wrongly.
    s->setKeyboardTracking(false);
    return s;
}

}  // namespace

void PlotForm::setupUi(QWidget* plot, QWidget* area) {
    // Kept for widget(), which searches below this widget.
    m_root = plot;
    plot->setObjectName(names::kPlot);
    plot->setWindowTitle(QStringLiteral("Plot"));
    plot->resize(1024, 496);
    plot->setBaseSize(600, 600);
    auto* layout = new QVBoxLayout(plot);

    outerScrollArea = new QScrollArea(plot);
    outerScrollArea->setObjectName(names::kOuterScrollArea);
    outerScrollArea->setWidgetResizable(true);
    linePlotBox = new QGroupBox(QStringLiteral("Plot"));
    linePlotBox->setObjectName(names::kLinePlotBox);
    auto* grid = new QGridLayout(linePlotBox);
    grid->setObjectName(names::kUpperGrid);
    viewArea = area;
    // Plot passes the area without a parent; from here on the widget tree owns it.
    area->setParent(linePlotBox);
    area->setObjectName(names::kScrollArea);
    grid->addWidget(area, 0, 0);
    outerScrollArea->setWidget(linePlotBox);
    // The stretch of 1 gives spare height to the plot, while the rows below keep theirs.
    layout->addWidget(outerScrollArea, 1);

    buttonRow = new QGroupBox(plot);
    buttonRow->setObjectName(names::kButtonRow);
    buttonRow->setFlat(true);
    // The file buttons and the cursor's X and Y above, the four statistics below: the form
    // stays narrow enough to stand beside the wide side panel on a 1280-pixel screen.
    auto* rows = new QVBoxLayout(buttonRow);
    // Created without a parent; addLayout below hands both layouts to the rows layout.
    auto* row = new QHBoxLayout;
    auto* statistics = new QHBoxLayout;
    rows->addLayout(row);
    rows->addLayout(statistics);
    csvButton = iconButton(buttonRow, names::kCsvButton, ":/res/img/image_view/csv_icon.png",
                           QStringLiteral("Save a Plot to a CSV File"), QStringLiteral("CSV"));
    saveButton = iconButton(buttonRow, names::kSaveButton, ":/res/img/image_view/image_icon.png",
                            QStringLiteral("Save a Plot to a Image File"), QStringLiteral("Image"));
    row->addWidget(csvButton);
    row->addWidget(verticalLine(buttonRow, names::kCsvSaveLine));
    row->addWidget(saveButton);
    row->addWidget(verticalLine(buttonRow, names::kSaveMeanLine));
    // Captions and separators have no member of their own, so they are reached by object name, as
    // HistogramPlot does to hide the X and Y group.
    row->addWidget(label(buttonRow, names::kXLabel, QStringLiteral("X")));
    xValue = valueLabel(buttonRow, names::kXValue, QStringLiteral("X Coordinate"));
    row->addWidget(xValue);
    row->addWidget(verticalLine(buttonRow, names::kXLine));
    row->addWidget(label(buttonRow, names::kYLabel, QStringLiteral("Y")));
    yValue = valueLabel(buttonRow, names::kYValue, QStringLiteral("Y Coordinate"));
    row->addWidget(yValue);
    row->addWidget(verticalLine(buttonRow, names::kYLine));
    row->addStretch(1);
    // From here on row means the lower line, so the widgets below land under the buttons.
    row = statistics;
    row->addWidget(label(buttonRow, names::kMeanLabel, QStringLiteral("Mean")));
    // Gets no tool tip here, as Plot::updateStatisticsLabels fills in the values per channel.
    meanValue = valueLabel(buttonRow, names::kMeanValue);
    row->addWidget(meanValue);
    row->addWidget(verticalLine(buttonRow, names::kMeanStdDevLine));
    row->addWidget(label(buttonRow, names::kStdDevLabel, QStringLiteral("Std. Dev.")));
    stdDevValue = valueLabel(buttonRow, names::kStdDevValue);
    row->addWidget(stdDevValue);
    row->addWidget(verticalLine(buttonRow, names::kStdDevMinLine));
    row->addWidget(label(buttonRow, names::kMinLabel, QStringLiteral("Min.")));
    minValue = valueLabel(buttonRow, names::kMinValue);
    row->addWidget(minValue);
    row->addWidget(verticalLine(buttonRow, names::kMinMaxLine));
    row->addWidget(label(buttonRow, names::kMaxLabel, QStringLiteral("Max.")));
    maxValue = valueLabel(buttonRow, names::kMaxValue);
    row->addWidget(maxValue);
    row->addStretch(1);
    layout->addWidget(buttonRow);

    // Plot hides this block in its constructor; the combo box starts empty and is handed out by
    // getSubViewTypeComboBox.
    infoBlock = new QWidget(plot);
    infoBlock->setObjectName(names::kInfoBlock);
    auto* infoRow = new QHBoxLayout(infoBlock);
    infoRow->addWidget(label(infoBlock, names::kSubViewTypeLabel, QStringLiteral("Subview Type")));
    subViewType = new QComboBox(infoBlock);
    subViewType->setObjectName(names::kSubViewType);
    infoRow->addWidget(subViewType);
    infoRow->addStretch(1);
    layout->addWidget(infoBlock);

    viewOptions = new QGroupBox(QStringLiteral("View Options"), plot);
    viewOptions->setObjectName(names::kViewOptions);
    // The two ranges one above the other, the buttons beside them: the row fits beside a
    // wide side panel on a 1280-pixel screen.
    auto* options = new QGridLayout(viewOptions);
    options->addWidget(label(viewOptions, names::kRangeYLabel, QStringLiteral("Range Y axes")), 0, 0);
    options->addWidget(label(viewOptions, names::kYMinLabel, QStringLiteral("Min.")), 0, 1);
    // Keeps Qt's default limits of 0 to 99 until Plot::setSpinBoxRanges sets those of the data.
    yMin = spinBox(viewOptions, names::kYMin);
    options->addWidget(yMin, 0, 2);
    options->addWidget(label(viewOptions, names::kYMaxLabel, QStringLiteral("Max.")), 0, 3);
    yMax = spinBox(viewOptions, names::kYMax);
    options->addWidget(yMax, 0, 4);
    options->addWidget(label(viewOptions, names::kRangeXLabel, QStringLiteral("Range X axes")), 1, 0);
    options->addWidget(label(viewOptions, names::kXMinLabel, QStringLiteral("Min.")), 1, 1);
    xMin = spinBox(viewOptions, names::kXMin);
    options->addWidget(xMin, 1, 2);
    options->addWidget(label(viewOptions, names::kXMaxLabel, QStringLiteral("Max.")), 1, 3);
    xMax = spinBox(viewOptions, names::kXMax);
    options->addWidget(xMax, 1, 4);
    // Row 0, column 5, two rows high: this line and the buttons after it stand beside both range
    // rows.
    options->addWidget(verticalLine(viewOptions, names::kRoiLine), 0, 5, 2, 1);
    selectROI = new QPushButton(QStringLiteral("Select ROI"), viewOptions);
    selectROI->setObjectName(names::kSelectROI);
    // The checked state tells Plot::selectROI whether to show the ROI window, and closing that
    // window clears it.
    selectROI->setCheckable(true);
    selectROI->setToolTip(QStringLiteral("Select Region of Interest"));
    options->addWidget(selectROI, 0, 6, 2, 1);
    options->addWidget(verticalLine(viewOptions, names::kOptionLine), 0, 7, 2, 1);
    optionButton = iconButton(viewOptions, names::kOptionButton, ":/res/img/image_view/options_icon.png",
                              QStringLiteral("Options"), QStringLiteral("Options"));
    options->addWidget(optionButton, 0, 8, 2, 1);
    resetButton = iconButton(viewOptions, names::kResetButton, ":/res/img/image_view/reset_icon.png",
                             QStringLiteral("Reset"), QStringLiteral("Reset"));
    options->addWidget(resetButton, 0, 9, 2, 1);
    // Column 10 holds no widget and takes the spare width, which keeps the controls together on
    // the left.
    options->setColumnStretch(10, 1);
    layout->addWidget(viewOptions);
}

// Searches the whole tree below the plot and returns null if no widget has the name. Names must be
// unique, because the search stops at one match.
QWidget* PlotForm::widget(const char* objectName) const {
    return m_root->findChild<QWidget*>(QString::fromLatin1(objectName));
}

}  // namespace brindle::plots
