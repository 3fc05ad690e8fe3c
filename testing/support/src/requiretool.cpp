/*
 * Tells whether an external tool is installed, returning an empty string if so and otherwise a
 * message with the package to install. The tool list supplies the package and possibly a path
 * pattern to search instead of PATH.
 */
#include "requiretool.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string MissingTool(const std::string &tool)
{
    std::string entry = tool, package;
    std::ifstream list(QUORVIN_TEST_TOOLS_LIST);
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string name, pkg;
        if (!(words >> name >> pkg) || name[0] == '#')
            continue;
        if (name == tool || name.substr(name.rfind('/') + 1) == tool) {
            entry = name;
            package = pkg;
            break;
        }
    }
    bool found = false;
    // A pattern may match several installed versions; one executable match is enough.
    if (entry.find('/') != std::string::npos) {
        glob_t g{};
        if (glob(entry.c_str(), 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc && !found; ++i)
                found = access(g.gl_pathv[i], X_OK) == 0;
        globfree(&g);
    } else {
        const char *path = std::getenv("PATH");
        // The system folders are added because an ordinary user's PATH often lacks them.
        std::istringstream dirs(std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin");
        for (std::string dir; !found && std::getline(dirs, dir, ':');)
            found = !dir.empty() && access((dir + '/' + entry).c_str(), X_OK) == 0;
    }
    if (found)
        return {};
    if (package.empty())
        return tool + " is not installed, and scripts/test-tools.txt names no Debian package for it";
    return tool + " is not installed (Debian package " + package + "); run: bash scripts/install-deps.sh";
}
