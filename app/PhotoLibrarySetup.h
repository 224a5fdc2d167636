#pragma once
// The photo library of the picker at a desktop: the folder it shows (the "photoLibraryFolder"
// setting, else the desktop's pictures folder) and thumbnails for its pictures and movies.

#include <filesystem>

namespace zuvo::platform {
class Settings;
}

namespace zuvo {

class PhotoLibrarySetup {
public:
  // The folder the settings name, else the desktop's pictures folder.
  static std::filesystem::path folderFor(const platform::Settings& settings);
  // Points the picker's library at that folder and installs the thumbnail maker.
  static void install(const platform::Settings& settings);
};

}  // namespace zuvo
