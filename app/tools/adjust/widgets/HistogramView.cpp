#include "adjust/window/HistogramView.h"

#include <algorithm>

HistogramView::HistogramView(QWidget* parent, const Counts& red, const Counts& green, const Counts& blue)
    : QFrame(parent), m_red(red), m_green(green), m_blue(blue) {
    setupUi(this);
    for (const Counts* counts : {&m_red, &m_green, &m_blue}) {
        m_largest = std::max(m_largest, *std::max_element(counts->begin(), counts->end()));
    }
}
