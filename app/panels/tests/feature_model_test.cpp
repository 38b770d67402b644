// The feature tree model and its filter over scripted modules: display texts,
// build rules, writes, invalidations.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "FakeFeatureTree.h"
#include "model/FeatureValueText.h"
#include "panels/FeatureTreeFilterModel.h"
#include "panels/FeatureTreeModel.h"
#include "panels/PanelsSetup.h"

using paneltest::FakeFeatureTree;
using paneltest::setText;

namespace {

// Level that build() uses unless told otherwise. In buildRules it lets the row with visibility 3
// through, which the Expert level leaves out.
constexpr auto kGuru = VYX::VYX_VISIBILITY_GURU;

// Searches column 0 depth first and returns the first hit's cell in the asked column, by default
// the value column. The flags demand the whole name in its exact case, so "Mac" does not stop at
// "MacLe". An unknown name gives an invalid index, on which data() yields an empty QVariant.
QModelIndex find(const QAbstractItemModel& model, const QString& name, int column = 1) {
    const auto hits = model.match(model.index(0, 0), FeatureTreeModel::FeatureNameRole, name, 1,
                                  Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first().siblingAtColumn(column);
}

// Flattens any item model into one list, parents before children, so that a whole tree can be
// compared at once. It serves the feature model and the filter on top of it alike.
QStringList rowNames(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        names << index.data(FeatureTreeModel::FeatureNameRole).toString();
        // The child's list already carries its own indents, so each return from the recursion adds
        // one level: a child gets two spaces, a grandchild four.
        for (const QString& child : rowNames(model, index)) names << "  " + child;
    }
    return names;
}

// The model works on a raw pointer to the manager. Members are destroyed in reverse order, so the
// model has to stay declared after the manager to go first.
struct Built {
    std::unique_ptr<FeatureManagerQt> manager;
    std::unique_ptr<FeatureTreeModel> model;
};

// Scripts have to be complete before this call, as the rows are made here. A node edited
// afterwards reaches its row through an invalidation, as the invalidation test does it.
Built build(FakeFeatureTree& tree, VYX::vyxFeatureVisibility level = kGuru) {
    Built b;
    b.manager.reset(tree.makeManager());
    b.model = std::make_unique<FeatureTreeModel>(b.manager.get(), false, level);
    b.model->build();
    return b;
}

}  // namespace

class FeatureModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
    }
    // QtTest runs this after each data row. The default locale is global to the process, so
    // without the reset the decimal comma of a de_DE row would carry over into later tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The expected text is a QVariant and not a QString, because "no value" and "empty text" are
    // different results: an enumeration without a matching entry gives an invalid variant, a
    // command an empty string.
    void displayTexts_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("text");
        QTest::newRow("hexadecimal 31") << "Hex"
                                        << "en_US" << QVariant("0x1F");
        QTest::newRow("IPv4") << "Ip"
                              << "en_US" << QVariant("192.168.1.1");
        QTest::newRow("MAC") << "Mac"
                             << "en_US" << QVariant("00-11-22-33-44-AA");
        // Same integer as the row before; the module's byte order alone turns the six groups
        // round.
        QTest::newRow("MAC, little-endian module") << "MacLe"
                                                   << "en_US" << QVariant("AA-44-33-22-11-00");
        QTest::newRow("float with unit, en_US") << "Exposure"
                                                << "en_US" << QVariant("1234.5 us");
        QTest::newRow("float with unit, de_DE") << "Exposure"
                                                << "de_DE" << QVariant("1234,5 us");
        // The separating space is added even when the unit is empty, and the comparison is exact,
        // so the trailing space belongs to the expected text.
        QTest::newRow("float without unit ends in a space") << "Ratio"
                                                            << "en_US" << QVariant("1234.5 ");
        // GenICam's default precision, as the library describes a float without one of its own.
        QTest::newRow("float at six digits, whole") << "ExposureTime"
                                                    << "en_US" << QVariant("10 us");
        QTest::newRow("float at six digits, fraction") << "AcquisitionFrameRate"
                                                       << "en_US" << QVariant("781.25 Hz");
        QTest::newRow("float at six digits, de_DE") << "AcquisitionFrameRate"
                                                    << "de_DE" << QVariant("781,25 Hz");
        // Six significant digits, not six decimals: 1234567 is rounded to 1.23457e+06, while
        // 781.25 above needs five digits and stays whole.
        QTest::newRow("float at six digits, large") << "LineCount"
                                                    << "en_US" << QVariant("1.23457e+06 ");
        QTest::newRow("enumeration with a matching entry") << "Mode"
                                                           << "en_US" << QVariant("On display");
        QTest::newRow("enumeration without matching entry") << "Lost"
                                                            << "en_US" << QVariant();
        QTest::newRow("boolean") << "Flag"
                                 << "en_US" << QVariant("On");
        QTest::newRow("plain integer") << "Width"
                                       << "en_US" << QVariant("640");
        QTest::newRow("command") << "DeviceReset"
                                 << "en_US" << QVariant("");
    }
    // Each data row builds the same tree and looks at one feature of it, so a new row needs a node
    // here unless it reuses one.
    void displayTexts() {
        QFETCH(QString, feature);
        QFETCH(QString, locale);
        QFETCH(QVariant, text);
        // Set before the model exists, so that building it and reading from it both happen under
        // the row's locale.
        QLocale::setDefault(QLocale(locale));
        FakeFeatureTree tree;
        tree.add("Root", "Cat", VYX_FT_CATEGORY);
        tree.add("Cat", "Hex", VYX_FT_INTEGER, [](auto& p) {
            p.representation = 4;
            p.intValue = 31;
        });
        tree.add("Cat", "Ip", VYX_FT_INTEGER, [](auto& p) {
            p.representation = 5;
            // The octets are packed with the first one highest, giving 0xC0A80101. The LL is
            // needed because 192 << 24 is 3221225472, more than a 32-bit int holds.
            p.intValue = (192LL << 24) + (168 << 16) + (1 << 8) + 1;
        });
        tree.add("Cat", "Mac", VYX_FT_INTEGER, [](auto& p) {
            p.representation = 6;
            p.intValue = 0x0011223344AALL;
        });
        tree.add("Cat", "MacLe", VYX_FT_INTEGER, [](auto& p) {
            p.representation = 6;
            p.intValue = 0x0011223344AALL;
            p.isLittleEndian = 1;
        });
        tree.add("Cat", "Exposure", VYX_FT_FLOAT, [](auto& p) {
            p.floatValue = 1234.5;
            p.displayNotation = 1;
            p.displayPrecision = 1;
            setText(p.unit, sizeof(p.unit), "us");
        });
        tree.add("Cat", "Ratio", VYX_FT_FLOAT, [](auto& p) {
            p.floatValue = 1234.5;
            p.displayNotation = 1;
            p.displayPrecision = 1;
        });
        // Makes the setup function for a float with the default precision. The inner lambda
        // captures by value, since the parameters of the outer one are gone by the time it is
        // called.
        const auto sixDigits = [](double value, const char* unit) {
            return [value, unit](auto& p) {
                p.floatValue = value;
                p.displayPrecision = VYX::kDefaultFloatPrecision;
                setText(p.unit, sizeof(p.unit), unit);
            };
        };
        tree.add("Cat", "ExposureTime", VYX_FT_FLOAT, sixDigits(10.0, "us"));
        tree.add("Cat", "AcquisitionFrameRate", VYX_FT_FLOAT, sixDigits(781.25, "Hz"));
        tree.add("Cat", "LineCount", VYX_FT_FLOAT, sixDigits(1234567.0, ""));
        tree.add("Cat", "Mode", VYX_FT_ENUMERATION, [](auto& p) { setText(p.stringValue, 512, "On"); });
        // The value "Gone" is not among the entries given to this node below, which is the case
        // without a display text.
        tree.add("Cat", "Lost", VYX_FT_ENUMERATION, [](auto& p) { setText(p.stringValue, 512, "Gone"); });
        // Entries are put on the node once add() has made it. The row is expected to show "On
        // display", the text of the entry, and not the bare value "On".
        tree.vyx.nodes["Mode"].entries = {fake::param("On", VYX_FT_ENUM_ENTRY), fake::param("Off", VYX_FT_ENUM_ENTRY)};
        tree.vyx.nodes["Lost"].entries = {fake::param("On", VYX_FT_ENUM_ENTRY)};
        tree.add("Cat", "Flag", VYX_FT_BOOLEAN, [](auto& p) { p.intValue = 1; });
        tree.add("Cat", "Width", VYX_FT_INTEGER, [](auto& p) { p.intValue = 640; });
        tree.add("Cat", "DeviceReset", VYX_FT_COMMAND);
        auto built = build(tree);
        // Walks the finished model and checks that its indexes, parents and counts agree; a
        // violation is reported as a failure of this test.
        QAbstractItemModelTester tester(built.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex index = find(*built.model, feature);
        QVERIFY(index.isValid());
        QCOMPARE(index.data(Qt::DisplayRole), text);
        // The first column shows the display name, which for these nodes is the name followed by "
        // display". The plain name is reached through FeatureNameRole.
        QCOMPARE(index.siblingAtColumn(0).data(Qt::DisplayRole).toString(), feature + " display");
    }

    // Colours are written as QColor::name() returns them. An empty string means that the cell has
    // no background of its own.
    void deviceStatusColours_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::newRow("ok") << "DEV_STATUS_OK"
                            << "#00b140";
        QTest::newRow("warning in any case") << "Temperature WARNING"
                                             << "#ffff00";
        QTest::newRow("error in any case") << "Sensor Error"
                                           << "#dc143c";
        // The trailing space matters: the OK text has to match as a whole, whereas "warning" and
        // "error" are found inside a longer text and in any case.
        QTest::newRow("anything else") << "DEV_STATUS_OK "
                                       << "";
    }
    void deviceStatusColours() {
        QFETCH(QString, status);
        QFETCH(QString, colour);
        FakeFeatureTree tree;
        tree.add("Root", "Cat", VYX_FT_CATEGORY);
        tree.add("Cat", "DeviceStatus", VYX_FT_STRING,
                 [&](auto& p) { setText(p.stringValue, 512, status.toUtf8().constData()); });
        auto built = build(tree);
        const QModelIndex index = find(*built.model, "DeviceStatus");
        const QVariant background = index.data(Qt::BackgroundRole);
        // An invalid variant becomes a null QString, which compares equal to the empty string of
        // the data row.
        QCOMPARE(background.isValid() ? background.value<QBrush>().color().name() : QString(), colour);
        QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
        // The colour belongs to the value cell; the name beside it stays plain.
        QVERIFY(!index.siblingAtColumn(0).data(Qt::BackgroundRole).isValid());
    }

    // One tree holds a case for each rule on which nodes become rows. The two models built from it
    // differ in their level alone, so any difference between the lists comes from visibility.
    void buildRules() {
        FakeFeatureTree tree;
        tree.add("Root", "First", VYX_FT_CATEGORY);
        tree.add("Root", "Second", VYX_FT_CATEGORY);
        tree.add("First", "Shared", VYX_FT_INTEGER);
        // Puts the existing node under a second category without adding it anew. The row appears
        // once, under First, where it is met first.
        tree.vyx.nodes["Second"].children.emplace_back("Shared", VYX_FT_INTEGER);
        tree.add("Second", "Expert", VYX_FT_INTEGER, [](auto& p) { p.visibility = 2; });
        tree.add("Second", "Guru", VYX_FT_INTEGER, [](auto& p) { p.visibility = 3; });
        // Shown at both levels although its value is above that of Guru, which Expert hides. The
        // rule is therefore no plain numeric ceiling on the visibility.
        tree.add("Second", "Developer", VYX_FT_INTEGER, [](auto& p) { p.visibility = 4; });
        tree.add("Second", "Invisible", VYX_FT_INTEGER, [](auto& p) { p.visibility = 5; });
        // A category that is no feature takes its whole branch with it, so Hidden is missing from
        // both lists too.
        tree.add("Second", "NotAFeature", VYX_FT_CATEGORY, [](auto& p) { p.isFeature = 0; });
        tree.add("NotAFeature", "Hidden", VYX_FT_INTEGER);
        // An unavailable category still gets its row and its children here; leaving such rows out
        // is the work of the filter model.
        tree.add("Root", "Closed", VYX_FT_CATEGORY, [](auto& p) { p.accessMode = 1; });
        tree.add("Closed", "Inner", VYX_FT_INTEGER);

        auto expert = build(tree, VYX::VYX_VISIBILITY_EXPERT);
        QCOMPARE(rowNames(*expert.model),
                 (QStringList{"First", "  Shared", "Second", "  Expert", "  Developer", "Closed", "  Inner"}));
        auto guru = build(tree, kGuru);
        QCOMPARE(rowNames(*guru.model), (QStringList{"First", "  Shared", "Second", "  Expert", "  Guru", "  Developer",
                                                     "Closed", "  Inner"}));
        // Available itself, but under an unavailable category: not available in its row.
        const auto inner = guru.model->featureData(find(*guru.model, "Inner"));
        QCOMPARE(inner.parameter.accessMode, 1);
        QVERIFY(!(find(*guru.model, "Inner").flags() & Qt::ItemIsEditable));
        QVERIFY(find(*guru.model, "Shared").flags() & Qt::ItemIsEditable);
    }

    // Runs the writes against one model in sequence, so later steps build on earlier values: the
    // refused write at the end expects the 800 set near the start. Calls are counted by their
    // exact logged text.
    void setDataRules() {
        FakeFeatureTree tree;
        tree.add("Root", "Cat", VYX_FT_CATEGORY);
        tree.add("Cat", "Width", VYX_FT_INTEGER, [](auto& p) {
            p.intValue = 640;
            p.intMax = 4096;
        });
        tree.add("Cat", "Mode", VYX_FT_ENUMERATION, [](auto& p) { setText(p.stringValue, 512, "On"); });
        tree.vyx.nodes["Mode"].entries = {fake::param("On", VYX_FT_ENUM_ENTRY), fake::param("Off", VYX_FT_ENUM_ENTRY)};
        // Follow-ups go by display name.
        tree.add("Cat", "DeviceReset", VYX_FT_COMMAND, [](auto& p) { setText(p.displayName, 512, "devicereset"); });
        tree.add("Cat", "UpdateXML", VYX_FT_COMMAND, [](auto& p) { setText(p.displayName, 512, "UpdateXML"); });
        tree.add("Cat", "Flag", VYX_FT_BOOLEAN, [](auto& p) { p.intValue = 0; });
        auto built = build(tree);
        FeatureTreeModel& model = *built.model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Writing the value the row already has counts as success but reaches neither the camera
        // nor the views.
        QVERIFY(model.setData(find(model, "Width"), 640LL));
        QCOMPARE(tree.vyx.count("setInt Width 640"), 0);
        QCOMPARE(changed.count(), 0);

        QVERIFY(model.setData(find(model, "Width"), 800LL));
        QCOMPARE(tree.vyx.count("setInt Width 800"), 1);
        QCOMPARE(find(model, "Width").data().toString(), QString("800"));
        QCOMPARE(changed.count(), 1);

        // Enumerations have no such shortcut: "On" is the current value already, and still both
        // calls are written. Skipping an unchanged choice is left to the delegate.
        QVERIFY(model.setData(find(model, "Mode"), "On"));
        QVERIFY(model.setData(find(model, "Mode"), "On"));
        QCOMPARE(tree.vyx.count("setString Mode On"), 2);

        // A Boolean is written through the check state, where Qt::Checked, numerically 2, goes out
        // as 1. Other types refuse this role, as the Width line below shows.
        QVERIFY(model.setData(find(model, "Flag"), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(tree.vyx.count("setBool Flag 1"), 1);
        QVERIFY(!model.setData(find(model, "Width"), 1, Qt::CheckStateRole));
        QVERIFY(!model.setData(find(model, "Width"), 1, Qt::DisplayRole));

        QSignalSpy reset(&model, &FeatureTreeModel::deviceResetClicked);
        QSignalSpy xml(&model, &FeatureTreeModel::updateXMLClicked);
        // A command needs no value; setting an empty variant executes it, and the follow-up signal
        // comes on top of the execution.
        QVERIFY(model.setData(find(model, "DeviceReset"), QVariant()));
        QCOMPARE(reset.count(), 1);
        QCOMPARE(tree.vyx.count("execute DeviceReset"), 1);
        QVERIFY(model.setData(find(model, "UpdateXML"), QVariant()));
        QCOMPARE(xml.count(), 1);

        // A refused write: false, and the row keeps its value.
        FakeFeatureTree::writeResult = VYX::InvalidParameter;
        QVERIFY(!model.setData(find(model, "Width"), 1024LL));
        // The result is static and shared by all fake trees, so it has to be back at 0 before
        // anything else writes.
        FakeFeatureTree::writeResult = 0;
        QCOMPARE(find(model, "Width").data().toString(), QString("800"));

        // Two roles serve one switch: it is set through SetLiveUpdateRole and read back through
        // LiveUpdateRole.
        QVERIFY(model.setData(find(model, "Width"), false, FeatureTreeModel::SetLiveUpdateRole));
        QCOMPARE(find(model, "Width").data(FeatureTreeModel::LiveUpdateRole).toBool(), false);
    }

    // The model shows nothing itself: a user set's load or save goes out as the box the
    // panel is to show.
    void userSetCommandsAreReported_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("load") << "UserSetLoad"
                              << "Load User Setting successful!";
        QTest::newRow("save") << "UserSetSave"
                              << "Save User Setting successful!";
    }
    void userSetCommandsAreReported() {
        QFETCH(QString, command);
        QFETCH(QString, text);
        FakeFeatureTree tree;
        tree.add("Root", "Cat", VYX_FT_CATEGORY);
        const QByteArray name = command.toUtf8();
        // The display name is set to the plain name because follow-ups are chosen by it; the
        // default with " display" at the end would not match.
        tree.add("Cat", name.constData(), VYX_FT_COMMAND,
                 [&name](auto& p) { setText(p.displayName, 512, name.constData()); });
        auto built = build(tree);
        brindle::qttest::ModalResponder responder;
        // Armed although no box is expected: one that did open would be answered instead of
        // blocking the run, and the count of 0 below would then fail.
        responder.answerMessageBox(QMessageBox::Ok);
        QSignalSpy done(built.model.get(), &FeatureTreeModel::commandDone);
        QVERIFY(built.model->setData(find(*built.model, command), QVariant()));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].toString(), QString("User Set Control"));
        QCOMPARE(done[0][1].toString(), text);
        QCOMPARE(responder.count(), 0);
        QCOMPARE(tree.vyx.count("execute " + name.toStdString()), 1);
    }

    // Editing a node stands for a change inside the camera. The row keeps its old value until the
    // feature is invalidated, and the model then decides whether to read it again.
    void invalidation() {
        FakeFeatureTree tree;
        tree.add("Root", "Cat", VYX_FT_CATEGORY);
        tree.add("Cat", "Width", VYX_FT_INTEGER, [](auto& p) {
            p.intValue = 640;
            p.intMax = 4096;
        });
        tree.add("Cat", "Height", VYX_FT_INTEGER, [](auto& p) {
            p.intValue = 4;
            p.intMax = 1024;
        });
        tree.add("Root", "Gate", VYX_FT_CATEGORY);
        tree.add("Gate", "Behind", VYX_FT_INTEGER, [](auto& p) { p.intValue = 1; });
        auto built = build(tree);
        FeatureTreeModel& model = *built.model;

        // A shrinking range: the row shows the new maximum, which is written to the camera.
        tree.node("Width").intMax = 512;
        model.OnFeatureInvalidated("Width");
        QCOMPARE(find(model, "Width").data().toString(), QString("512"));
        QCOMPARE(tree.vyx.count("setInt Width 512"), 1);

        // With live update off, the invalidation leaves the row at 4 though the node says 8. Once
        // it is on again, the next invalidation brings the 8.
        tree.node("Height").intValue = 8;
        model.setData(find(model, "Height"), false, FeatureTreeModel::SetLiveUpdateRole);
        model.OnFeatureInvalidated("Height");
        QCOMPARE(find(model, "Height").data().toString(), QString("4"));
        model.setData(find(model, "Height"), true, FeatureTreeModel::SetLiveUpdateRole);
        model.OnFeatureInvalidated("Height");
        QCOMPARE(find(model, "Height").data().toString(), QString("8"));

        // An unavailable ancestor: the row stays as it was.
        auto gate = model.featureData(find(model, "Gate", 0));
        gate.parameter.accessMode = 1;
        model.setData(find(model, "Gate", 0), QVariant::fromValue(gate), FeatureTreeModel::ReplaceFeatureDataRole);
        tree.node("Behind").intValue = 2;
        model.OnFeatureInvalidated("Behind");
        QCOMPARE(find(model, "Behind").data().toString(), QString("1"));

        // Through the manager's own signal.
        tree.node("Height").intValue = 16;
        // Checked straight after the emit, so the model has to be connected to the manager and
        // handle the signal within the call.
        emit built.manager->featureInvalidated("Height");
        QCOMPARE(find(model, "Height").data().toString(), QString("16"));
    }

    // Two conditions decide on a row: it has to be available, and it or something below it has to
    // match the pattern.
    void filterKeepsMatchesAndTheirCategories() {
        FakeFeatureTree tree;
        tree.add("Root", "AnalogControl", VYX_FT_CATEGORY);
        tree.add("AnalogControl", "Gain", VYX_FT_FLOAT);
        tree.add("AnalogControl", "DigitalGainAuto", VYX_FT_ENUMERATION);
        tree.add("AnalogControl", "BlackLevel", VYX_FT_INTEGER);
        // Matches "gain" but is unavailable, so it is absent from both lists until its access mode
        // changes at the end.
        tree.add("AnalogControl", "GainRaw", VYX_FT_INTEGER, [](auto& p) { p.accessMode = 1; });
        tree.add("Root", "ImageFormat", VYX_FT_CATEGORY);
        tree.add("ImageFormat", "Width", VYX_FT_INTEGER);
        tree.add("Root", "Off", VYX_FT_CATEGORY, [](auto& p) { p.accessMode = 1; });
        tree.add("Off", "Lens", VYX_FT_INTEGER);
        auto built = build(tree);
        FeatureTreeFilterModel filter;
        filter.setSourceModel(built.model.get());
        // Stays attached while the pattern and the source change, so the filter's insert and
        // remove signals are checked as well.
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rowNames(filter), (QStringList{"AnalogControl", "  Gain", "  DigitalGainAuto", "  BlackLevel",
                                                "ImageFormat", "  Width"}));
        // AnalogControl does not match "gain" itself and stays for the sake of its children.
        // ImageFormat has no matching child and goes.
        filter.setFilterRegularExpression(QRegularExpression("gain", QRegularExpression::CaseInsensitiveOption));
        QCOMPARE(rowNames(filter), (QStringList{"AnalogControl", "  Gain", "  DigitalGainAuto"}));

        // A feature that becomes available shows without a rebuild.
        filter.setFilterRegularExpression(QRegularExpression());
        tree.node("GainRaw").accessMode = 3;
        built.model->OnFeatureInvalidated("GainRaw");
        QVERIFY(rowNames(filter).contains("  GainRaw"));
    }
};

// Supplies main() with the application object. The moc include has to follow, as the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(FeatureModelTest)
#include "feature_model_test.moc"
