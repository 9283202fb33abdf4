#include "data/shop_pictures.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "data/shop_make.h"

// Set by the build on this file alone; a build that does not (the fuzz build) looks beside the
// program and in IMS_ASSETS only.
#ifndef IMS_INSTALLED_ASSETS
#define IMS_INSTALLED_ASSETS ""
#endif
#ifndef IMS_SOURCE_ASSETS
#define IMS_SOURCE_ASSETS ""
#endif

namespace fs = std::filesystem;

namespace ims {

fs::path running_program_folder(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path();
}

namespace {

fs::path found_folder(const fs::path& program_folder) {
    if (const char* env = std::getenv("IMS_ASSETS"); env != nullptr && *env != '\0') {
        std::error_code ec;
        if (!fs::is_directory(env, ec))
            throw SetupError(std::string("IMS_ASSETS names no folder: ") + env);
        return env;
    }
    const std::vector<fs::path> candidates = {
        (program_folder / ".." / "share" / "ims" / "images").lexically_normal(),
        IMS_INSTALLED_ASSETS,
        IMS_SOURCE_ASSETS,
    };
    for (const fs::path& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return dir;
    }
    throw SetupError("cannot find the pictures (looked in " + candidates[0].string() + ", " +
                     candidates[1].string() + " and " + candidates[2].string() +
                     "); set IMS_ASSETS to the folder that holds them");
}

}  // namespace

fs::path picture_source(const fs::path& program_folder) {
    const fs::path dir = found_folder(program_folder);
    for (const char* name : kShopPictures) {
        std::error_code ec;
        if (!fs::is_regular_file(dir / name, ec))
            throw SetupError("picture missing: " + (dir / name).string());
    }
    return dir;
}

}  // namespace ims
