/*
 * Translates between view types, channels and their names. View types go through the one table
 * kViewTypes, searched from the front in both directions, while channel names are fixed in the
 * functions here. Unknown input gives a neutral answer, such as a null row, an empty string or no
 * list, except that an unknown channel name gives index 0.
 */
#include "display/central/ViewTypes.h"

namespace brindle::display::central {

// The result points into the table, so the caller must not delete it.
const ViewTypeRow* viewTypeRow(int viewType) {
    for (const ViewTypeRow& row : kViewTypes) {
        if (row.type == viewType) {
            return &row;
        }
    }
    return nullptr;
}

ViewType viewTypeFromName(const QString& name) {
    for (const ViewTypeRow& row : kViewTypes) {
        if (name == QLatin1String(row.name)) {
            return row.type;
        }
    }
    return kNoViewType;
}

QString viewTypeToName(int viewType) {
    const ViewTypeRow* row = viewTypeRow(viewType);
    return row == nullptr ? QString() : QString::fromLatin1(row->name);
}

QStringList displayViewTypeNames() {
    QStringList names;
    for (const ViewTypeRow& row : kViewTypes) {
        names << QString::fromLatin1(row.name);
    }
    return names;
}

int channelIndexFromName(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("green")) {
        return 1;
    }
    if (lower == QLatin1String("blue")) {
        return 2;
    }
    // Red, "Alpha" and unknown names all end here, so 0 does not prove that the name was red.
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

QStringList allChannelNames() { return {"Red", "Green", "Blue", "Alpha"}; }

std::optional<QStringList> channelNamesFromPixelFormat(const QString& pixelFormat) {
    // The search ignores case and position: "rgb10" matches "rgb", while "BayerRG8" matches none
    // of the parts and ends as nullopt.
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
