// The histogram frame offscreen: its form (names, size, title, label) and the largest count
// of the three arrays it keeps.
#include <QLabel>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "adjust/window/HistogramView.h"

using brindle::qttest::child;

namespace {

using Counts = HistogramView::Counts;

// Zero-initialises every bin and fills one, so that bin is the array's largest as soon as the
// value is above 0; the index is used as given and must lie inside the array.
Counts countsWith(std::size_t index, std::uint32_t value) {
    Counts counts{};
    counts[index] = value;
    return counts;
}

}  // namespace

// QTest passes table columns around as meta types, so addColumn<Counts> and QFETCH rely on this
// declaration, which has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Counts)

class HistogramViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void formIsBuilt() {
        const Counts empty{};
        HistogramView view(nullptr, empty, empty, empty);
        QCOMPARE(view.objectName(), QString("HistogramView"));
        QCOMPARE(view.windowTitle(), QString("Frame"));
        QCOMPARE(view.size(), QSize(639, 481));
        auto* label = child<QLabel>(&view, "labelHistogram");
        QCOMPARE(label->geometry(), QRect(10, 10, 601, 451));
    }

    void largestCountOfAllThree_data() {
        QTest::addColumn<Counts>("red");
        QTest::addColumn<Counts>("green");
        QTest::addColumn<Counts>("blue");
        QTest::addColumn<std::uint32_t>("largest");
        QTest::newRow("all empty") << Counts{} << Counts{} << Counts{} << std::uint32_t{0};
        QTest::newRow("red at 0") << countsWith(0, 7) << countsWith(3, 2) << Counts{} << std::uint32_t{7};
        // 900 beats 899 by one, and the largest sits in neither the first array nor the first bin.
        QTest::newRow("green in the middle")
            << countsWith(10, 5) << countsWith(128, 900) << countsWith(1, 899) << std::uint32_t{900};
        // The highest 32-bit count: compared as signed it would be -1 and lose to green's 1.
        QTest::newRow("blue at 255") << Counts{} << countsWith(254, 1) << countsWith(255, 0xFFFFFFFFu)
                                     << std::uint32_t{0xFFFFFFFFu};
    }

    void largestCountOfAllThree() {
        QFETCH(Counts, red);
        QFETCH(Counts, green);
        QFETCH(Counts, blue);
        QFETCH(std::uint32_t, largest);
        HistogramView view(nullptr, red, green, blue);
        QCOMPARE(view.largestCount(), largest);
        // The three arrays differ from one another in the three non-empty rows, so a swapped
        // colour shows here.
        QVERIFY(view.red() == red);
        QVERIFY(view.green() == green);
        QVERIFY(view.blue() == blue);
    }
};

QTEST_MAIN(HistogramViewTest)
#include "histogram_view_test.moc"
