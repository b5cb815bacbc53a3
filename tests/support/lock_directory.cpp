// SPDX-License-Identifier: MIT
#include "lock_directory.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// A plain array: it must outlive every object destroyed at exit, whatever their order.
char made[4096];

void RemoveMade()
{
    std::error_code error;
    std::filesystem::remove_all(made, error);
}

}  // namespace

const std::string& TestLockDirectory()
{
    static const std::string directory = [] {
        if (const char* named = std::getenv("FIWO_LOCK_DIR"); named && *named)
            return std::string(named);
        const char* temporary = std::getenv("TMPDIR");
        std::string name = std::string(temporary && *temporary ? temporary : "/tmp") + "/fiwo-locks-XXXXXX";
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot make a lock directory in " + name);
        if (name.size() >= sizeof made)
            throw std::runtime_error("the lock directory's name is too long: " + name);
        std::memcpy(made, name.c_str(), name.size() + 1);
        std::atexit(RemoveMade);
        ::setenv("FIWO_LOCK_DIR", name.c_str(), 1);
        return name;
    }();
    return directory;
}
