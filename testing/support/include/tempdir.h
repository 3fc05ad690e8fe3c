#pragma once
// A test's own temporary folder, made fresh (mkdtemp under $TMPDIR, else
// /tmp) and removed with everything in it when the test ends: tests never
// write fixed names into a shared folder, where another user's run leaves
// files this one cannot overwrite. Standard library only, for the tests
// without Qt (the others may use QTemporaryDir).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::filesystem::path MakeTempDir()
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string tmpl = (base / "quorvin-test-XXXXXX").string();
    const char *d = ::mkdtemp(tmpl.data());
    return d ? std::filesystem::path(d) : std::filesystem::path();
}

struct TTempDir {
    std::filesystem::path Path = MakeTempDir();
    TTempDir() = default;
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;
    ~TTempDir()
    {
        std::error_code ec;
        if (!Path.empty())
            std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string &name) const { return (Path / name).string(); }
};
