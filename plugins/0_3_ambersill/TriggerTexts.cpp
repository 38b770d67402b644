/*
 * Translates display texts into camera entry names and decides whether a frame-start source
 * collides with the line trigger. The text functions search for known words regardless of case and
 * give an empty text, or 0 for a line number, when nothing matches. The functions keep no state
 * that changes between calls, so they can be called in any order.
 */
#include "TriggerTexts.h"

#include <QRegularExpression>
#include <QStringList>

#include "ObjectNames.h"

namespace brindle::frametrigger {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    }
    return false;
}

// The inputs the conflict check guards.
bool isCheckedLine(const QString& source) {
    // Line9 and Line10 are left out, so a collision on them yields Nothing instead of Conflict.
    static const QStringList lines{"Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7", "Line8"};
    return lines.contains(source);
}

}  // namespace

QString findKeyByValue(const TextTable& table, const QString& text) {
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() == text) return it.key();
    }
    return QString();
}

QString triggerTypeOfText(const QString& text) {
    if (containsAny(text, {"frame start", "framestart"})) return kFrameStart;
    if (containsAny(text, {"frame active", "frameactive"})) return kFrameActive;
    if (containsAny(text, {"frame burst start", "frameburststart"})) return kFrameBurstStart;
    return QString();
}

QString lineFormatKeyOfText(const QString& text) {
    // The words are matched with a space, so the hyphenated key "Single-Ended" itself is not
    // recognised here.
    if (containsAny(text, {"single ended"})) return kSingleEnded;
    if (containsAny(text, {"rs422"})) return kDifferential;
    return QString();
}

QString activationOfText(const QString& text) {
    if (containsAny(text, {"rising edge", "risingedge"})) return QStringLiteral("RisingEdge");
    if (containsAny(text, {"falling edge", "fallingedge"})) return QStringLiteral("FallingEdge");
    if (containsAny(text, {"level high", "levelhigh"})) return QStringLiteral("LevelHigh");
    if (containsAny(text, {"level low", "levellow"})) return QStringLiteral("LevelLow");
    return QString();
}

int lineNumberInText(const QString& text) {
    for (int n = 1; n <= 10; ++n) {
        // A whole number: "line1" must not match "line10".
        const QRegularExpression pattern(QStringLiteral("line ?%1(?!\\d)").arg(n),
                                         QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(text).hasMatch()) return n;
    }
    return 0;
}

SourceCheck checkFrameStartSource(const QString& source, const QString& lineMode, const QString& lineSource,
                                  const QString& encoderA, const QString& encoderB) {
    if (lineMode != kOn) return SourceCheck::Apply;
    // With Encoder0 the line trigger occupies the inputs behind the encoder: if encoderA is Line1,
    // choosing Line1 is taken although lineSource is not Line1.
    const bool taken = lineSource == kEncoder0 ? (source == encoderA || source == encoderB) : source == lineSource;
    if (!taken) return SourceCheck::Apply;
    return isCheckedLine(source) ? SourceCheck::Conflict : SourceCheck::Nothing;
}

}  // namespace brindle::frametrigger
