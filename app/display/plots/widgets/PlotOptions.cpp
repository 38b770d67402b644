/*
 * Lets the user choose which channels of a line plot are drawn. The constructor makes one check
 * box per channel and ties each to a flag bit; a click sets or clears that bit in `m_flags` and
 * then asks the plot to update its view. makeActive() matches the Alpha and Total boxes to the
 * current plot before it brings the window to the front.
 */
#include "plots/PlotOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "display/GLImageView.h"
#include "plots/ObjectNames.h"
#include "plots/PlotHost.h"

using namespace brindle::plots;

PlotOptions::PlotOptions(PlotHost* plot) : QWidget(nullptr), m_plot(plot) {
    setObjectName(names::kPlotOptions);
    setWindowTitle(QStringLiteral("Select an option"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Line plot options"), this);
    box->setObjectName(names::kOptionsBox);
    auto* grid = new QGridLayout(box);
    auto* channel = new QLabel(QStringLiteral("Channel:"), box);
    channel->setObjectName(names::kChannelLabel);
    grid->addWidget(channel, 0, 0);
    struct Entry {
        const char* name;
        const char* text;
        std::uint32_t flag;
    };
    const Entry entries[] = {{names::kRedBox, "Red", Red},
                             {names::kGreenBox, "Green", Green},
                             {names::kBlueBox, "Blue", Blue},
                             {names::kAlphaBox, "Alpha", Alpha},
                             {names::kTotalBox, "Total", Total}};
    int column = 1;
    for (const Entry& e : entries) {
        auto* check = new QCheckBox(QString::fromLatin1(e.text), box);
        check->setObjectName(e.name);
        // setChecked() does not emit clicked, so the initial tick neither touches `m_flags` nor
        // redraws the plot.
        check->setChecked(true);
        grid->addWidget(check, 0, column++);
        connect(check, &QCheckBox::clicked, this, [this, check, flag = e.flag] { onBoxClicked(check, flag); });
        // Kept because updateOptionVisibility() has to show or hide these two boxes later.
        if (e.flag == Total) m_total = check;
        if (e.flag == Alpha) m_alpha = check;
    }
    layout->addWidget(box);
    setFixedSize(410, 100);
}

void PlotOptions::onBoxClicked(QCheckBox* box, std::uint32_t flag) {
    if (box->isChecked())
        m_flags |= flag;
    else
        m_flags &= ~flag;
    m_plot->updatePlotViewImage();
}

// The plot's own answer comes first; failing that, a shown image with four channels counts as
// having alpha, and no view means no alpha.
bool PlotOptions::isAlphaAvailable() {
    if (m_plot->hasAlphaData()) return true;
    GLImageView* view = m_plot->getImageView();
    return view != nullptr && view->getDisplayedImageInfo().channels == 4;
}

// Hiding a box leaves its tick and its bit in `m_flags` as they were.
void PlotOptions::updateOptionVisibility() {
    m_total->setVisible(m_plot->isHistogram());
    m_alpha->setVisible(isAlphaAvailable());
}

void PlotOptions::makeActive() {
    updateOptionVisibility();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}
