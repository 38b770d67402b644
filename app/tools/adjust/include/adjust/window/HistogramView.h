// A frame for the red, green and blue counts of an 8-bit histogram. The application
// does not open it; it keeps the counts and their largest value for whoever shows it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QFrame>

namespace Ui {
class HistogramView;
}

class HistogramView : public QFrame {
    Q_OBJECT

public:
    using Counts = std::array<std::uint32_t, 256>;

    HistogramView(QWidget* parent, const Counts& red, const Counts& green, const Counts& blue);
    ~HistogramView() override;

    const Counts& red() const { return m_red; }
    const Counts& green() const { return m_green; }
    const Counts& blue() const { return m_blue; }
    std::uint32_t largestCount() const { return m_largest; }

private:
    std::unique_ptr<Ui::HistogramView> m_ui;
    Counts m_red;
    Counts m_green;
    Counts m_blue;
    std::uint32_t m_largest = 0;
};
