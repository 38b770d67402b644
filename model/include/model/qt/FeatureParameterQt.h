// A feature's description and value as the feature tree, its editors and the pages read it
// through FeatureManagerQt::readFeature.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "vyx/vyxTypes.h"

struct FeatureParameterQt {
    vyxFeatureParameter parameter{};
    QVariant value;
    QStringList enumDisplayNames;
    QStringList enumSymbolicNames;
    QString toolTip;
};
// The name the feature tree and its editors know the record by.
using vyxFeatureData = FeatureParameterQt;
Q_DECLARE_METATYPE(FeatureParameterQt)
