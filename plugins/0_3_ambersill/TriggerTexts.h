// Pure text rules of the frame trigger page: turning shown texts into camera entries,
// and the check whether a frame-start source collides with the line-start trigger.
#pragma once

#include <QMap>
#include <QString>

namespace brindle::frametrigger {

// Entry name to display name, or any ordered text table of the page.
using TextTable = QMap<QString, QString>;

// The first key (in key order) whose value equals text exactly; empty when none does.
QString findKeyByValue(const TextTable& table, const QString& text);
// "FrameStart", "FrameActive" or "FrameBurstStart" for a text naming the type with or
// without spaces, any case; empty otherwise.
QString triggerTypeOfText(const QString& text);
// "Single-Ended" or "Differential" (rs422) for a line format text; empty otherwise.
QString lineFormatKeyOfText(const QString& text);
// The activation entry a shown activation text names; empty for an unknown text.
QString activationOfText(const QString& text);
// The line 1..10 a text names ("line3", "Line 10"); 0 when it names none of them.
int lineNumberInText(const QString& text);

enum class SourceCheck { Apply, Conflict, Nothing };
// Whether source may go to the frame-start trigger while the line-start trigger runs
// in lineMode from lineSource (its encoder inputs encoderA and encoderB).
SourceCheck checkFrameStartSource(const QString& source, const QString& lineMode, const QString& lineSource,
                                  const QString& encoderA, const QString& encoderB);

}  // namespace brindle::frametrigger
