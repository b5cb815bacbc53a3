// SPDX-License-Identifier: MIT
#include "reports.h"

#include <cstdio>
#include <cstring>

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

std::string ErrorText(int error)
{
    // strerror's buffer is shared by all threads; this table is constant.
    const char* text = ::strerrordesc_np(error);
    return text ? text : "error " + std::to_string(error);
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
