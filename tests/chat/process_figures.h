// SPDX-License-Identifier: MIT
// What this process holds of the machine: its open descriptors and its resident memory,
// to see that a long run leaks neither.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <fstream>
#include <string>

struct ProcessFigures {
    std::size_t descriptors = 0;
    std::size_t residentKiB = 0;

    static ProcessFigures Now()
    {
        ProcessFigures figures;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(fds))
                figures.descriptors += entry->d_name[0] != '.';
            ::closedir(fds);
            --figures.descriptors;  // the one that read them
        }
        std::ifstream status("/proc/self/status");
        for (std::string field; status >> field;) {
            if (field == "VmRSS:") {
                status >> figures.residentKiB;
                break;
            }
            status.ignore(4096, '\n');
        }
        return figures;
    }
};
