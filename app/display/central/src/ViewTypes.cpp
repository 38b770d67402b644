#include "display/central/ViewTypes.h"

namespace brindle::display::central {

namespace {

const char* const kViewTypeNames[] = {"All Channel",        "Single Channel", "Horizontal Line Plot",
                                      "Vertical Line Plot", "Histogram",      "Each Line Info Block Plot",
                                      "Stitched Image"};

}  // namespace

ViewType viewTypeFromName(const QString& name) {
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(kViewTypeNames[i])) {
            return static_cast<ViewType>(i + 1);
        }
    }
    return kNoViewType;
}

QString viewTypeToName(int viewType) {
    if (viewType < 1 || viewType > 7) {
        return {};
    }
    return QString::fromLatin1(kViewTypeNames[viewType - 1]);
}

QStringList displayViewTypeNames() {
    return {"All Channel",        "Single Channel", "Stitched Image",           "Horizontal Line Plot",
            "Vertical Line Plot", "Histogram",      "Each Line Info Block Plot"};
}

int channelIndexFromName(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("green")) {
        return 1;
    }
    if (lower == QLatin1String("blue")) {
        return 2;
    }
    return 0;
}

QString channelNameFromIndex(int index) {
    switch (index) {
    case 0: return QStringLiteral("red");
    case 1: return QStringLiteral("green");
    case 2: return QStringLiteral("blue");
    default: return {};
    }
}

QStringList allChannelNames() {
    return {"Red", "Green", "Blue", "Alpha"};
}

std::optional<QStringList> channelNamesFromPixelFormat(const QString& pixelFormat) {
    const auto has = [&](const char* part) { return pixelFormat.contains(QLatin1String(part), Qt::CaseInsensitive); };
    if (has("mono")) {
        return QStringList{"Grey"};
    }
    // Four-channel names contain the three-channel ones, so they are tested first.
    if (has("rgba") || has("bgra")) {
        return allChannelNames();
    }
    if (has("rgb") || has("bgr")) {
        return QStringList{"Red", "Green", "Blue"};
    }
    return std::nullopt;
}

std::optional<QStringList> channelNamesFromCount(int channels) {
    switch (channels) {
    case 1: return QStringList{"Grey"};
    case 3: return QStringList{"Red", "Green", "Blue"};
    case 4: return allChannelNames();
    default: return std::nullopt;
    }
}

}  // namespace brindle::display::central
