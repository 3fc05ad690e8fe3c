#pragma once
// The programs outside the build that tests run are listed with their Debian
// packages in scripts/test-tools.txt, which scripts/install-deps.sh installs.
// A test whose program is missing fails with a message naming its package,
// rather than on an empty result or with a silent skip.
#include <gtest/gtest.h>

#include <string>

// Empty when tool (a name on PATH or in the sbin folders, or one of the
// list's paths or globs, named by its last part) can be run; otherwise the
// message to fail with. Defined beside the tests' main.
std::string MissingTool(const std::string &tool);

// Fails the current test (from a function returning void) when tool is missing.
#define QUORVIN_REQUIRE_TOOL(tool)                                                                           \
    do {                                                                                                     \
        if (const std::string quorvinMissing_ = MissingTool(tool); !quorvinMissing_.empty())                 \
            FAIL() << quorvinMissing_;                                                                       \
    } while (0)
