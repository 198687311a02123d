// The tree's named picture resources: the check image strips of the shared
// lists ("LT_CHECK_LIGHT", "LT_CHECK_DARK", "LT_TICK_LIGHT", "LT_TICK_DARK",
// "LT_FLAT", "LT_XP"), the utilities strip ("LT_UTILITIES"), the shaded
// expand buttons ("LT_XPBUTTONPLUS", "LT_XPBUTTONMINUS") and the header's
// search button ("LT_SEARCHBUTTON"). They are small pictures of our own,
// drawn in code when first asked for.
//
// All but "LT_XP" and the shaded buttons are drawn in four plain colours
// that a list maps to the system colours: white to clWindow, silver to
// clBtnFace, grey to clBtnShadow, black to clBtnText. Strips are rows of
// square pictures whose top-left pixel holds the transparent colour.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gui/graphics.h"
#include "platform/gui/imagelist.h"

namespace treeview {

// The picture of a name, in its plain colours; nullptr for an unknown name.
std::unique_ptr<platform::gui::TBitmap> LoadResourcePicture(std::string_view name);
// White, silver, grey and black of a picture replaced by the system colours.
void MapPictureColors(platform::gui::TBitmap& picture);
// Fills a list from a strip: cleared, sized to the strip's height in both
// directions, the strip cut into squares with its top-left pixel's colour
// transparent; mapColors first maps the plain colours. False for an unknown name.
bool BuildImageList(platform::gui::TImageList& list, std::string_view name, bool mapColors);

}  // namespace treeview
