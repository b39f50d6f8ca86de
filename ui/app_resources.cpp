/*
 * Passes the embedded dialog resource and pictures to the toolkit. Registration has to come before
 * anything loads from kMainFrameXrcLocation, while the bitmap and icon getters go through the skin
 * engine and do not use the memory files.
 */
#include "app_resources.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>

#include "embedded_resources.h"
#include "skin/skin_engine.h"

namespace {

// The pictures of the options dialog, registered under these names beside
// the resource that names them.
const char* const kDialogPictures[] = {
    "preferences-desktop.xpm", "preferences-system.xpm", "preferences-desktop-theme.xpm",
    "system-installer.xpm",    "text-x-script.xpm",
};

}  // namespace

void RegisterEmbeddedResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The file system takes ownership of the handler; AddFile is static and fills a store shared by
  // all such handlers.
  wxFileSystem::AddHandler(new wxMemoryFSHandler);
  wxMemoryFSHandler::AddFile("main_frame.xrc", kMainFrameXrc, kMainFrameXrcSize);
  for (const char* name : kDialogPictures) {
    wxMemoryFSHandler::AddFile(name, wxBitmap(FindEmbeddedXpm(name)), wxBITMAP_TYPE_XPM);
  }
}

const wxBitmap& GetSkinBitmap(const char* name) {
  return wxSkinEngine::Get()->GetBitmap(FindEmbeddedXpm(name));
}

wxIcon GetProgramIcon() {
  wxIcon icon;
  icon.CopyFromBitmap(GetSkinBitmap("folivane.xpm"));
  return icon;
}
