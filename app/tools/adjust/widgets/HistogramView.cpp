/*
 * Sets up the form of a histogram frame and finds the largest single count across red, green and
 * blue, giving the three channels one common maximum.
 */
#include "adjust/window/HistogramView.h"

#include <algorithm>

#include "ui_HistogramView.h"

HistogramView::HistogramView(QWidget* parent, const Counts& red, const Counts& green, const Counts& blue)
    : QFrame(parent), m_ui(std::make_unique<Ui::HistogramView>()), m_red(red), m_green(green), m_blue(blue) {
    m_ui->setupUi(this);
    for (const Counts* counts : {&m_red, &m_green, &m_blue}) {
        m_largest = std::max(m_largest, *std::max_element(counts->begin(), counts->end()));
    }
}

HistogramView::~HistogramView() = default;
