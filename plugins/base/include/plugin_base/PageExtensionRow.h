// How one page plug-in's extension differs from the others: the gates it applies, the
// page test, where the tab goes, and how the page is made. The group is asked for only
// once the page passed its test, so a camera without the page's features gets no empty group.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "model/Feature.h"
#include "plugin_api/PlugInHostBaseInterface.h"

class BasePluginWidget;
class QWidget;

using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;

struct PageExtensionRow {
    // The four page groups, in the order their tabs appear.
    static inline const QString kAcquisitionControl = QStringLiteral("Acquisition Control");
    static inline const QString kCameraImageCalibration = QStringLiteral("Camera Image Calibration");
    static inline const QString kPixelProcessing = QStringLiteral("Pixel processing");
    static inline const QString kSpecialFunctions = QStringLiteral("Special Functions");

    // The serial-number gate (40000..41999).
    bool checkSerialNumber = true;
    // A further camera check; false refuses the page. Null: none.
    std::function<bool(const FeatureVector&, PlugInHostBaseInterface&)> extraCheck;
    // The features that make the page: without any of them the camera gets no page, and
    // the page is not even made. Empty: no such test (the watched features decide below).
    QStringList keyFeatures;
    // Refuse the page when none of its watched features exists.
    bool requireAnyFeature = true;
    // A further test of the made page (a page that could not set itself up). Null: none.
    std::function<bool(BasePluginWidget&)> pageReady;
    QString groupTitle;
    QString tabTitle;
    // Warnings (level 1) when the page has none of its features, and when the group's
    // tab widget is missing. Empty: nothing is logged.
    QString noFeatureWarning;
    QString noGroupWarning;
    std::function<BasePluginWidget*(const FeatureVector&, PlugInHostBaseInterface&, QWidget*)> makePage;

    // Extra checks of the family.
    // The feature exists.
    static std::function<bool(const FeatureVector&, PlugInHostBaseInterface&)> featurePresent(const QString& name);
    // The feature is available; a camera without it gets no page quietly, another error is
    // logged with its text alone at level 0 and counts as not available.
    static std::function<bool(const FeatureVector&, PlugInHostBaseInterface&)> featureAvailable(const QString& name);
};
