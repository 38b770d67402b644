/*
 * Creates, fills and reads the in-cell editors of a feature tree, choosing the widget by the
 * feature type and, for integers, by the representation in the row's record. An editor's signal
 * leads to commitData, on which the view calls setModelData; that converts the editor's content
 * and hands it to commit, which writes it to the model. A refused write reloads the editor from
 * the model. m_fillingEditor keeps values that are being loaded from being committed again, and
 * openEditor filters out signals from editors that the view no longer holds.
 */
#include "panels/FeatureTreeDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>

#include <limits>

#include "model/IncrementGrid.h"
#include "panels/DoubleSliderBox.h"
#include "panels/DoubleSpinBox.h"
#include "panels/FeatureText.h"
#include "panels/FeatureTreeModel.h"
#include "panels/HexIntLineEdit.h"
#include "panels/ObjectNames.h"
#include "panels/SliderBox.h"

namespace feature = brindle::panels::feature;
namespace names = brindle::panels::names;
using brindle::panels::DoubleSliderBox;
using brindle::panels::HexIntLineEdit;
using brindle::panels::SliderBox;

namespace {

// The row an editor was made for, so that its signals can tell whether the view still holds it.
constexpr const char* kEditedIndexProperty = "featureTreeEditedIndex";

vyxFeatureData recordOf(const QModelIndex& index) {
    // An index without a model, such as an invalid one, gives an empty record.
    if (!index.model()) return {};
    return index.data(FeatureTreeModel::FeatureDataRole).value<vyxFeatureData>();
}

// Compares the name without regard to case. createFloatEditor uses the result to give exposure
// features a slider with its own position scale.
bool isExposure(const vyxFeatureData& record) {
    const QString name = feature::displayName(record);
    for (const char* exposure : {"ExposureTime", "ExposureTimeMin", "ExposureTimeMax"}) {
        if (name.compare(QLatin1String(exposure), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Address and hexadecimal editors: a text the validator still calls incomplete
// would convert to 0; it is not committed.
bool hasCompleteText(QWidget* editor) {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    // A widget that is no line edit also gives false. setModelData relies on this when it casts
    // the editor to QLineEdit afterwards.
    return edit != nullptr && edit->hasAcceptableInput();
}

}  // namespace

FeatureTreeDelegate::FeatureTreeDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString FeatureTreeDelegate::ipAddressPattern() {
    // Matches 0 to 255 and allows leading zeros: "007" passes, "256" does not. The group keeps the
    // alternatives together when the octet is repeated.
    const QString octet = QStringLiteral("(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])");
    return "^" + octet + "\\." + octet + "\\." + octet + "\\." + octet + "$";
}

QString FeatureTreeDelegate::macAddressPattern() {
    // One or two hexadecimal digits for each group, so "0-1-2-A-B-C" is as complete as an address
    // with two digits throughout.
    const QString group = QStringLiteral("(?:[0-9A-Fa-f]?[0-9A-Fa-f])");
    QStringList groups(6, group);
    return "^" + groups.join("\\-") + "$";
}

// Returns null for a feature type without an editor, and the view then opens none. A feature that
// cannot be written still gets its usual widget, but disabled.
QWidget* FeatureTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    const vyxFeatureData record = recordOf(index);
    const bool writable = feature::isWritable(record);
    QWidget* editor = nullptr;
    bool lineEditor = true;
    switch (record.parameter.featureType) {
        case feature::kString: {
            auto* edit = new QLineEdit(parent);
            edit->setMaxLength(512);
            edit->setReadOnly(false);
            edit->setClearButtonEnabled(true);
            edit->setEnabled(true);
            edit->setText(record.value.toString());
            editor = edit;
            break;
        }
        case feature::kInteger:
            switch (record.parameter.representation) {
                case feature::kIPv4: editor = createIpAddressEditor(parent); break;
                case feature::kMac: editor = createMacAddressEditor(parent); break;
                case feature::kHex: {
                    auto* edit = new HexIntLineEdit(parent);
                    edit->setReadOnly(false);
                    edit->setClearButtonEnabled(true);
                    editor = edit;
                    break;
                }
                default:
                    editor = createIntegerEditor(parent, record);
                    lineEditor = false;
                    break;
            }
            break;
        case feature::kFloat:
            editor = createFloatEditor(parent, record);
            lineEditor = false;
            break;
        case feature::kEnumeration:
            editor = createEnumerationEditor(parent, record);
            lineEditor = false;
            break;
        case feature::kCommand: {
            auto* button = new QPushButton(QString(names::kExecuteText), parent);
            button->setProperty(names::kClickedProperty.data(), false);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            button->setFixedSize(85, 18);
            button->setAutoDefault(true);
            connect(button, &QPushButton::clicked, this, &FeatureTreeDelegate::onButtonClicked);
            editor = button;
            lineEditor = false;
            break;
        }
        default: return nullptr;
    }
    if (!writable) {
        editor->setEnabled(false);
        if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && lineEditor) edit->setReadOnly(true);
    }
    editor->setFocusPolicy(Qt::StrongFocus);
    // A persistent index follows its row when others are inserted or removed and turns invalid
    // when the row goes. openEditor reads it back to check that the editor still belongs to the
    // view.
    editor->setProperty(kEditedIndexProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    return editor;
}

QWidget* FeatureTreeDelegate::createIpAddressEditor(QWidget* parent) const {
    auto* edit = new QLineEdit(parent);
    // The validator has the line edit as its parent and is deleted with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(ipAddressPattern()), edit));
    edit->setReadOnly(false);
    edit->setClearButtonEnabled(true);
    return edit;
}

QWidget* FeatureTreeDelegate::createMacAddressEditor(QWidget* parent) const {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(macAddressPattern()), edit));
    edit->setReadOnly(false);
    edit->setClearButtonEnabled(true);
    return edit;
}

QWidget* FeatureTreeDelegate::createIntegerEditor(QWidget* parent, const vyxFeatureData& record) const {
    const auto& p = record.parameter;
    auto* box = new SliderBox(parent, false);
    // Without this, typing 250 would report 2, 25 and 250 in turn, and each would be written to
    // the model.
    box->setKeyboardTracking(false);
    box->setSingleStep(static_cast<int>(p.intIncrement));
    box->setSuffix(feature::unit(record));
    box->setRange(p.intMin, p.intMax);
    QList<qlonglong> values;
    // The cap limits how many entries of validValues are read, however large the record's count
    // is.
    const auto count = std::min<std::uint64_t>(p.validValueCount, VYX_MAX_VALID_VALUES);
    for (std::uint64_t i = 0; i < count; ++i) values << p.validValues[i];
    box->setValueList(values);
    connect(box, &SliderBox::valueChanged, this, &FeatureTreeDelegate::onSpinValueChanged);
    connect(box, &SliderBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    if (!feature::isWritable(record)) box->setEnabled(false);
    return box;
}

QWidget* FeatureTreeDelegate::createFloatEditor(QWidget* parent, const vyxFeatureData& record) const {
    const auto& p = record.parameter;
    double step = p.floatIncrement;
    // A zero increment gives no step, so one is chosen from the range and the unit. A maximum of 5
    // gives 0.01, a maximum of 5000 in "us" gives 1, and a maximum of 48 in another unit gives
    // 0.1. The maximum is tested first, so a small range in "us" also steps by 0.01.
    if (step == 0.0) {
        if (p.floatMax <= 10.0) {
            step = static_cast<double>(0.01f);
        } else if (feature::unit(record).compare(QLatin1String("us"), Qt::CaseInsensitive) == 0) {
            step = 1.0;
        } else {
            step = static_cast<double>(0.1f);
        }
    }
    auto* box = new DoubleSliderBox(parent, false);
    box->setKeyboardTracking(false);
    // Comes before setRange, which scales the bounds by the factor derived from this step.
    box->setSingleStep(step);
    if (isExposure(record)) {
        // Exposure features use slider positions 0 to 99 whatever their range. The zeros in the
        // other branch give one position per scaled value.
        box->setRange(p.floatMin, p.floatMax, 0.0, 99.0);
    } else {
        box->setRange(p.floatMin, p.floatMax, 0.0, 0.0);
    }
    box->setSuffix(feature::unit(record));
    box->spinBox()->setDisplayFormat(p.displayNotation, p.displayPrecision);
    connect(box, &DoubleSliderBox::valueChanged, this, &FeatureTreeDelegate::onDoubleSpinValueChanged);
    connect(box, &DoubleSliderBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    if (!feature::isWritable(record)) box->setEnabled(false);
    return box;
}

QWidget* FeatureTreeDelegate::createEnumerationEditor(QWidget* parent, const vyxFeatureData& record) const {
    auto* combo = new QComboBox(parent);
    combo->setFrame(false);
    combo->setEditable(false);
    combo->addItems(record.enumDisplayNames);
    // strnlen stops at the end of the array, so a name that fills it without a terminating null is
    // not read past its end.
    const QString current = QString::fromUtf8(
        record.parameter.stringValue, strnlen(record.parameter.stringValue, sizeof(record.parameter.stringValue)));
    // The list shows display names, while the record holds a symbolic one. The index found here
    // suits both only if the two lists have the same order. An unknown name gives -1, which leaves
    // the combo box without a selection.
    const int selected = static_cast<int>(record.enumSymbolicNames.indexOf(current));
    combo->setProperty(names::kSelectedIndexProperty.data(), selected);
    combo->setProperty("currentIndex", selected);
    // After setting the index, so that the initial index is not committed.
    connect(combo, &QComboBox::currentIndexChanged, this, &FeatureTreeDelegate::commitOnly);
    if (!feature::isWritable(record)) combo->setEnabled(false);
    return combo;
}

void FeatureTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Loading a value can make a slider box or combo box report a change, which commitOnly ignores
    // while this flag is set. The rollback restores the earlier state on every return.
    const QScopedValueRollback filling(m_fillingEditor, true);
    const vyxFeatureData record = recordOf(index);
    const auto& p = record.parameter;
    switch (p.featureType) {
        case feature::kString:
            if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(index.data(Qt::DisplayRole).toString());
            return;
        case feature::kInteger:
            if (p.representation == feature::kIPv4 || p.representation == feature::kHex) {
                if (auto* edit = qobject_cast<QLineEdit*>(editor))
                    edit->setText(index.data(Qt::DisplayRole).toString());
            } else if (p.representation == feature::kMac) {
                if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
                    // The byte order flag has to be the one that setModelData passes to macValue,
                    // or an address left as it was would be written back with its bytes reversed.
                    edit->setText(feature::macText(record.value.toLongLong(), p.isLittleEndian != 0).toUpper());
                }
            } else if (auto* box = qobject_cast<SliderBox*>(editor)) {
                box->setValue(record.value.toLongLong());
            }
            return;
        case feature::kFloat:
            if (auto* box = qobject_cast<DoubleSliderBox*>(editor)) box->setValue(record.value.toDouble());
            return;
        case feature::kEnumeration:
            // As the combo box is not editable, this selects the entry with that text and leaves
            // the selection alone if there is none.
            if (auto* combo = qobject_cast<QComboBox*>(editor)) combo->setCurrentText(record.value.toString());
            return;
        default: QStyledItemDelegate::setEditorData(editor, index);
    }
}

// Converts the editor's content to the type the model expects. An early return leaves the model
// untouched, which matters because the view also asks for a commit when an editor merely loses
// focus.
void FeatureTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const vyxFeatureData record = recordOf(index);
    const auto& p = record.parameter;
    QVariant value;
    switch (p.featureType) {
        case feature::kCommand:
            // Only a click executes a command. The flag is cleared at once, so one click counts
            // for one commit. A command carries no value, so an empty QVariant goes to the model.
            if (!editor->property(names::kClickedProperty.data()).toBool()) return;
            editor->setProperty(names::kClickedProperty.data(), false);
            break;
        case feature::kString:
            if (auto* edit = qobject_cast<QLineEdit*>(editor)) value = edit->text();
            break;
        case feature::kInteger:
            if (p.representation == feature::kIPv4 || p.representation == feature::kMac ||
                p.representation == feature::kHex) {
                if (!hasCompleteText(editor)) {
                    // The incomplete text is replaced by what the model holds, so the cell does
                    // not go on showing an entry that was never written.
                    setEditorData(editor, index);
                    return;
                }
                const QString text = static_cast<QLineEdit*>(editor)->text();
                if (p.representation == feature::kIPv4) {
                    value = static_cast<quint32>(QHostAddress(text).toIPv4Address());
                } else if (p.representation == feature::kMac) {
                    value = static_cast<qulonglong>(feature::macValue(text, p.isLittleEndian != 0));
                } else {
                    // In hexadecimal form the first two characters are the prefix and are cut off:
                    // "0x1F" leaves "1F", which is 31. Otherwise the whole text is read as
                    // decimal.
                    const bool hex = static_cast<HexIntLineEdit*>(editor)->isHexadecimal();
                    value = static_cast<qlonglong>(hex ? text.mid(2).toLongLong(nullptr, 16)
                                                       : text.toLongLong(nullptr, 10));
                }
            } else if (auto* box = qobject_cast<SliderBox*>(editor)) {
                // Without an increment there is no grid to snap to: the box's value as it is.
                value = static_cast<qlonglong>(
                    p.intIncrement == 0 ? box->value() : VYX::nearestGridPoint(box->value(), p.intMin, p.intIncrement));
            }
            break;
        case feature::kFloat:
            if (auto* box = qobject_cast<DoubleSliderBox*>(editor)) {
                constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
                const double v = box->value();
                // A value past a limit by less than epsilon is taken as rounding error and not
                // written. A larger excess is passed on, and the model decides whether to accept
                // it.
                if ((v > p.floatMax && v - p.floatMax < kEpsilon) || (v < p.floatMin && p.floatMin - v < kEpsilon))
                    return;
                value = v;
            }
            break;
        case feature::kEnumeration:
            if (auto* combo = qobject_cast<QComboBox*>(editor)) {
                const int current = combo->currentIndex();
                // The property holds the index last handed on for writing, at first the one the
                // editor opened with. Closing the list without a new choice therefore writes
                // nothing, and neither does an empty selection.
                if (current < 0 || current == combo->property(names::kSelectedIndexProperty.data()).toInt()) return;
                combo->setProperty(names::kSelectedIndexProperty.data(), current);
                // The model gets the symbolic name, not the display name shown in the list.
                value = record.enumSymbolicNames.value(current);
            }
            break;
        default: break;
    }
    commit(editor, model, index, value);
}

void FeatureTreeDelegate::commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index,
                                 const QVariant& value) const {
    if (model->setData(index, value, Qt::EditRole)) return;
    // commitAndCloseEditor reads this flag after its commit returns, so clearing it keeps the
    // editor open on a refused value. It stays cleared until setEditorToClose sets it again.
    m_closeEditorOnCommit = false;
    // The cast is needed because the signal is not const, while the delegate functions that lead
    // here are.
    emit const_cast<FeatureTreeDelegate*>(this)->setDataFailed();
    // Puts the model's value back in place of the refused one. setEditorData sets m_fillingEditor,
    // so this does not start another commit.
    setEditorData(editor, index);
}

QSize FeatureTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Equals the fixed height of the command button, so the button fits its row.
    size.setHeight(18);
    return size;
}

void FeatureTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    // The editor covers the whole cell, not just the text area that the base class would give it.
    editor->setGeometry(option.rect);
}

void FeatureTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
}

bool FeatureTreeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool FeatureTreeDelegate::eventFilter(QObject* watched, QEvent* event) {
    // A slider box ends its own edit on Enter (editingFinished, on the key's release). The
    // base would also queue a commit and close of the editor for the key press that its spin
    // box passes up, and that call reaches the editor after the view has deleted it.
    if (event->type() == QEvent::KeyPress &&
        (qobject_cast<SliderBox*>(watched) != nullptr || qobject_cast<DoubleSliderBox*>(watched) != nullptr)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Enter || key == Qt::Key_Return) {
            event->accept();
            // Returning true keeps the key press from the box and from the base class. The release
            // is not caught here, so the box can still end its edit.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// Affects only commitAndCloseEditor; commits made through commitOnly leave the editor open in
// either case.
void FeatureTreeDelegate::setEditorToClose(bool close) { m_closeEditorOnCommit = close; }

// Returns the editor whose signal is being handled, or null if the view no longer holds it for its
// row. It depends on sender(), so it works only while a slot of this object runs in answer to that
// editor's signal.
QWidget* FeatureTreeDelegate::openEditor() const {
    auto* editor = qobject_cast<QWidget*>(sender());
    if (editor == nullptr) return nullptr;
    const auto index = editor->property(kEditedIndexProperty).value<QPersistentModelIndex>();
    // The editor's direct parent is usually the view's viewport, so the search climbs until it
    // meets an item view. That view must still have this very widget at the stored index; an
    // editor that was replaced or whose row is gone gives null.
    for (QWidget* above = editor->parentWidget(); above != nullptr; above = above->parentWidget())
        if (auto* view = qobject_cast<QAbstractItemView*>(above))
            return index.isValid() && view->indexWidget(index) == editor ? editor : nullptr;
    return nullptr;
}

// Writes the value and leaves the editor open, so a slider can go on moving and a combo box can be
// changed again.
void FeatureTreeDelegate::commitOnly() {
    if (QWidget* editor = openEditor(); editor != nullptr && !m_fillingEditor) emit commitData(editor);
}

void FeatureTreeDelegate::onSpinValueChanged(int) { commitOnly(); }

void FeatureTreeDelegate::onDoubleSpinValueChanged(double) { commitOnly(); }

void FeatureTreeDelegate::commitAndCloseEditor() {
    // Editing may end because the view is already closing the editor. Committing or closing it
    // then would act on a widget the view has let go.
    QWidget* editor = openEditor();
    if (editor == nullptr) return;
    emit commitData(editor);
    // Tested after the commit, because a refused write clears the flag. NoHint closes the editor
    // without opening one in another row.
    if (m_closeEditorOnCommit) emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void FeatureTreeDelegate::onButtonClicked() {
    QWidget* editor = openEditor();
    if (editor == nullptr) return;
    // Must precede commitData: setModelData runs during that signal and returns without effect if
    // the flag is not set.
    editor->setProperty(names::kClickedProperty.data(), true);
    emit commitData(editor);
}
