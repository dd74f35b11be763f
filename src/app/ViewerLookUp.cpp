/*
 * Searches the folders in the order given and returns the first match as an absolute, normalised
 * path.
 */
#include "app/ViewerLookUp.h"

namespace viewer {

namespace {
bool executableFile(const std::filesystem::path& file)
{
    // The error_code overload reports a missing or unreadable path as a plain "no" instead of
    // throwing, so the search goes on to the next folder.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    using std::filesystem::perms;
    return (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}
} // namespace

std::filesystem::path lookUp(const std::vector<std::filesystem::path>& folders, const std::string& name)
{
    for (const std::filesystem::path& folder : folders) {
        // An empty folder joined with the name would be a bare relative path, searched for in the
        // current directory.
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = folder / name;
        if (executableFile(candidate))
            return std::filesystem::absolute(candidate).lexically_normal();
    }
    return {};
}

} // namespace viewer
