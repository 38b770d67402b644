// Names and texts of the panels that other components and the tests reach:
// object names, window titles, fixed messages and resource paths.
#pragma once

#include <QLatin1StringView>

namespace brindle::panels::names {

// Feature tree panel
inline constexpr QLatin1StringView kTreeView{"treeView"};
inline constexpr QLatin1StringView kContextMenuTitle{"Main Context"};
inline constexpr QLatin1StringView kDetailActionText{"Display Feature Detail"};
inline constexpr QLatin1StringView kDetailBoxTitle{"Feature Detail"};
inline constexpr QLatin1StringView kStateFileName{"featureTreeState.ini"};
inline constexpr QLatin1StringView kStateGroup{"FeatureTree"};
inline constexpr QLatin1StringView kStateKey{"ExpandedItems"};

// Feature tree model
inline constexpr QLatin1StringView kRootName{"Root"};
inline constexpr QLatin1StringView kPropertyHeader{"Property"};
inline constexpr QLatin1StringView kValueHeader{"Value"};
inline constexpr QLatin1StringView kUserSetBoxTitle{"User Set Control"};
inline constexpr QLatin1StringView kUserSetLoadText{"Load User Setting successful!"};
inline constexpr QLatin1StringView kUserSetSaveText{"Save User Setting successful!"};

// Feature tree delegate
inline constexpr QLatin1StringView kExecuteText{"Execute"};
inline constexpr QLatin1StringView kClickedProperty{"Clicked"};
inline constexpr QLatin1StringView kSelectedIndexProperty{"SelectedIndex"};

// Edit widgets and balloon
inline constexpr QLatin1StringView kInvalidValueTitle{"Invalid Value"};

// Search field
inline constexpr QLatin1StringView kSearchPlaceholder{"Search for feature...."};
inline constexpr QLatin1StringView kSearchIcon{":/discovery.png"};
inline constexpr QLatin1StringView kClearIcon{":/search_line_edit_clear.png"};

}  // namespace brindle::panels::names
