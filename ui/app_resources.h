// The resources compiled into folivane (embedded_resources.h), as the rest of
// the program uses them: the dialog resource and the option dialog's
// pictures in the toolkit's memory file system, the skin pictures through the
// skin engine, and the window icon.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

// Where the dialog resource is loaded from.
inline constexpr char kMainFrameXrcLocation[] = "memory:main_frame.xrc";

// Adds a memory file-system handler to the toolkit's file system and puts
// "main_frame.xrc" and the option dialog's five pictures into it. Once per
// process; later calls do nothing. Needs the XPM image handler.
void RegisterEmbeddedResources();

// The embedded picture `name` ("skin_logo.xpm"), made once by the skin engine;
// an invalid bitmap for an unknown name.
const wxBitmap& GetSkinBitmap(const char* name);

// The program's 32 x 32 icon.
wxIcon GetProgramIcon();
