// The GPU section of the system report on a real OpenGL context (Mesa under Xvfb).
#include <QTest>

#include "panels/CollectSysInfo.h"

class SystemReportGlTest : public QObject {
    Q_OBJECT

private slots:
    void gpuSectionListsTheRenderer() {
        const QString section = COLLECTSYSINFO::getGpuInfo();
        QVERIFY2(section.startsWith("\nGPU Information:\n\nVendor: "), qPrintable(section));
        QVERIFY2(section.contains(QRegularExpression("\n\nGPU Model: [^\n]*llvmpipe")), qPrintable(section));
        QVERIFY(section.contains("\n\nDriver Version: "));
        QVERIFY(section.contains("\n\nGLSL Version: "));
        QVERIFY(section.contains(QRegularExpression("\n\nMax Texture Size \\[Texel/s\\]: [1-9][0-9]*")));
        // Mesa does not know the memory query: the line is left out.
        QVERIFY(!section.contains("Total Available Memory"));
        // The last line is closed and followed by an empty one, as the lines within are.
        QVERIFY2(section.endsWith("\n\n") && !section.endsWith("\n\n\n"), qPrintable(section));
    }
};

QTEST_MAIN(SystemReportGlTest)
#include "system_report_gl_test.moc"
