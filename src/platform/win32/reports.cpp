// SPDX-License-Identifier: MIT
#include "reports.h"

#include <cstdio>

namespace {
thread_local std::string lastReport;
thread_local bool quiet = false;
}  // namespace

void Report(const std::string& line)
{
    lastReport = line;
    if (!quiet)
        std::fprintf(stderr, "%s\n", line.c_str());
}

const std::string& LastReport()
{
    return lastReport;
}

QuietReports::QuietReports() : wasQuiet_(quiet)
{
    quiet = true;
}

QuietReports::~QuietReports()
{
    quiet = wasQuiet_;
}
