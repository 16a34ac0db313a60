/*
 * Finds the model folder by trying known subfolders of one root. The environment variable beats
 * the compiled-in path, and if it is set but leads to no models, the compiled-in path is not
 * tried.
 */
#include "upscayl_models.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace support {

namespace {

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string upscayl_models_dir()
{
    std::string root;
    if (const char* env = getenv("ORVEN_UPSCAYL_DIR"))
        root = env;
#ifdef ORVEN_UPSCAYL_DIR
    if (root.empty())
        root = ORVEN_UPSCAYL_DIR;
#endif
    if (root.empty())
        return "";
    const char* candidates[] = {"", "/package", "/dist/upscaler/sub-classes/model-manager/models",
                                "/package/dist/upscaler/sub-classes/model-manager/models"};
    // The first candidate is empty, so a root that is itself the models folder matches.
    for (const char* sub : candidates)
    {
        const std::string dir = root + sub;
        if (file_exists(dir + "/realesrgan-x4plus.param"))
            return dir;
    }
    return "";
}

} // namespace support
