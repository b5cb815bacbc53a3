// SPDX-License-Identifier: MIT
// What a port's ends say on standard error of the bytes they left with the driver: a text
// that ended unsent, and a port given back while its driver still holds bytes. Made without
// allocating, so that the process's end by a signal says exactly what closing says.
#pragma once

#include <chrono>
#include <cstddef>

// A line being made, cut short where it would not fit.
class EndLine {
public:
    EndLine& operator<<(const char* text);
    EndLine& operator<<(unsigned long number);

    const char* Text() const { return text_; }
    std::size_t Length() const { return length_; }

    // Writes the line and a new line to standard error. Safe in a signal handler.
    void Say() const;

private:
    char text_[1024] = {};
    std::size_t length_ = 0;
};

// What a text that ended unsent left with the driver, added to a line that said why it
// ended: the `handed` bytes of it a driver that counts nothing was handed (its queue may
// hold earlier texts' bytes too, so it is not discarded), or what a driver that counts was
// left holding of it after its queue was discarded (`undiscarded`: cdc_acm of Linux 6.1
// cannot discard). Nothing when it left nothing. True when it added something.
bool AddWhatTheTextLeft(EndLine& line, bool counts, unsigned long handed, unsigned long undiscarded);

// What giving a port back did with the bytes of texts sent that its driver still held once
// the line had shown no progress for `stall`: "<port>: gave <device> back
// with <left> bytes still in its driver's queue ..." where the driver could not discard
// them, or "<port>: gave <device> back after ... and discarded ..." where it did. False,
// with nothing added, when it held nothing.
bool GivenBack(EndLine& line, const char* portName, const char* device, std::chrono::seconds stall,
               unsigned long discarded, unsigned long left);

// "<port>: stopped writing a text to <device>": a text cancelled, or cut off by the end.
void StoppedWriting(EndLine& line, const char* portName, const char* device);
