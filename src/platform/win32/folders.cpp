// The user's folders as the shell's known folders place them.
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>

#include "platform/paths.h"
#include "platform/win32/known_folder.h"

namespace parlune::platform {

Result<std::filesystem::path> user_folder(UserFolder kind) {
  switch (kind) {
    case UserFolder::home: return win32::known_folder(FOLDERID_Profile);
    // config and data both map to the roaming application-data folder, so callers get the same
    // folder for the two.
    case UserFolder::config:
    case UserFolder::data: return win32::known_folder(FOLDERID_RoamingAppData);
    // local_data and cache share the local application-data folder.
    case UserFolder::local_data:
    case UserFolder::cache: return win32::known_folder(FOLDERID_LocalAppData);
    // The shell has no known folder for this, so this kind is always an error here.
    case UserFolder::runtime: return make_error("the system has no runtime folder for this user");
    // The temp folder comes from the temp-path query rather than a known folder. That query always
    // yields a path, so this case never fails.
    case UserFolder::temp: return temp_dir();
    case UserFolder::font: return win32::known_folder(FOLDERID_Fonts);
    case UserFolder::desktop: return win32::known_folder(FOLDERID_Desktop);
    case UserFolder::document: return win32::known_folder(FOLDERID_Documents);
    case UserFolder::download: return win32::known_folder(FOLDERID_Downloads);
    case UserFolder::picture: return win32::known_folder(FOLDERID_Pictures);
    case UserFolder::audio: return win32::known_folder(FOLDERID_Music);
    case UserFolder::video: return win32::known_folder(FOLDERID_Videos);
    case UserFolder::public_share: return win32::known_folder(FOLDERID_Public);
    case UserFolder::template_: return win32::known_folder(FOLDERID_Templates);
  }
  // This is reached only for a value outside the enumerators, such as one made by a cast.
  return make_error("unknown folder");
}

}  // namespace parlune::platform
