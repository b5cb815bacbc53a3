// SPDX-License-Identifier: MIT
// What the serial layer tells the user when a call fails: one line on standard error, with
// the port, the device and the reason. The last line is kept, so that a window can show
// it too.
#pragma once

#include <string>

void Report(const std::string& line);

// The system's words for an errno value ("Input/output error"), from any thread.
std::string ErrorText(int error);

// The last line reported on this thread, written or not; empty before the first.
const std::string& LastReport();

// While one lives on this thread, reports are kept but not written: for a caller that
// tries a call again and again and says what failed only when it changes.
class QuietReports {
public:
    QuietReports();
    ~QuietReports();
    QuietReports(const QuietReports&) = delete;
    QuietReports& operator=(const QuietReports&) = delete;

private:
    bool wasQuiet_;
};
