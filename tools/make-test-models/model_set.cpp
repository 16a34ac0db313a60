/*
 * Stores a model set as three files in a fixed order: the encoder's graph text, its weights, then
 * the generator's records. Each goes to a .tmp name in the target folder and is renamed only after
 * its write and close have succeeded. The first failure ends the sequence with a message in error,
 * and files already renamed stay in place.
 */
#include "model_set.h"

#include <stdio.h>

#include <filesystem>
#include <system_error>

namespace {

bool write_bytes(const std::string& path, const void* data, size_t size, std::string& error)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
    {
        error = "cannot create " + path;
        return false;
    }
    bool ok = size == 0 || fwrite(data, 1, size, fp) == size;
    // Closing flushes buffered bytes, so a full disk may show up only here. fclose stands first in
    // the && so that the file is closed even after a short write.
    ok = fclose(fp) == 0 && ok;
    if (!ok)
        error = path + ": write failed";
    return ok;
}

// A half-written file must never look like a finished one to the build:
// each file is written beside its final name and renamed into place.
bool publish(const std::string& tmp, const std::string& path, std::string& error)
{
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec)
    {
        error = "rename " + tmp + " " + path + ": " + ec.message();
        // The message is built before this call because remove overwrites ec.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace

bool write_model_set(const ModelSet& set, const std::string& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }

    const std::string param = folder + "/encoder.param";
    const std::string bin = folder + "/encoder.bin";
    const std::string style = folder + "/style.bin";

    const std::string text = set.encoder.param_text();
    if (!write_bytes(param + ".tmp", text.data(), text.size(), error) || !publish(param + ".tmp", param, error))
        return false;

    const std::vector<unsigned char> weights = set.encoder.weights_bytes();
    if (!write_bytes(bin + ".tmp", weights.data(), weights.size(), error) || !publish(bin + ".tmp", bin, error))
        return false;

    if (!write_style_file(style + ".tmp", set.style, error))
    {
        std::filesystem::remove(style + ".tmp", ec);
        return false;
    }
    return publish(style + ".tmp", style, error);
}
