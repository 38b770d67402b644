// Which "LUTSelector" entry holds each table of one flat-field correction: every
// selector entry ("LUT1") found inside a LUT entry that names the correction
// ("DarkSignalNonUniformityLUT1") maps to that LUT entry; a later match wins.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

QMap<QString, QString> lutMap(const QStringList& lutEntries, const QStringList& selectorEntries,
                              const QString& correction);
