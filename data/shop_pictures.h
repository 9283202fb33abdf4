#pragma once
// The pictures a new shop's images/ starts with, and where they are found: the folder IMS_ASSETS
// names, or the install beside the program making the shop, the configured install location,
// then the source tree.

#include <array>
#include <filesystem>

namespace ims {

inline constexpr std::array<const char*, 6> kShopPictures = {
    "catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg", "kitten.jpg", "kitten2.jpg"};

// The folder of the running program (argv0 only when /proc/self/exe cannot be read).
std::filesystem::path running_program_folder(const char* argv0);

// The folder to copy the pictures from, for a program in program_folder: PREFIX/bin finds
// PREFIX/share/ims/images, wherever the install was moved. IMS_ASSETS, when set, is the only
// place looked at, so a wrong override is reported rather than quietly replaced. Throws
// SetupError (data/shop_make.h) when there is none, or when one of the pictures is missing
// there.
std::filesystem::path picture_source(const std::filesystem::path& program_folder);

}  // namespace ims
