// SPDX-License-Identifier: MIT
#include "end_words.h"

#include "line_pace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unistd.h>

// Builds a message in a fixed buffer through chained << calls and writes it out with write(2). A
// null text adds nothing, and what exceeds 1,023 characters is dropped, which leaves the last byte
// zero so that Text() stays terminated. The functions that word a port's end only append to the
// caller's line; printing it with Say is left to the caller.
EndLine& EndLine::operator<<(const char* text)
{
    while (text && *text && length_ + 1 < sizeof text_)
        text_[length_++] = *text++;
    return *this;
}

EndLine& EndLine::operator<<(unsigned long number)
{
    char digits[24];
    std::size_t count = 0;
    // Digits come out lowest first, so 120 is stored as 0, 2, 1 and reversed below. The test comes
    // after the step so that 0 still gives one digit.
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    char reversed[24];
    for (std::size_t i = 0; i < count; ++i)
        reversed[i] = digits[count - 1 - i];
    reversed[count] = '\0';
    return *this << reversed;
}

void EndLine::Say() const
{
    char whole[sizeof text_ + 1];
    std::copy(text_, text_ + length_, whole);
    whole[length_] = '\n';
    // A signal handler may interrupt code that is about to read errno, so the value is put back
    // after the writes.
    const int savedErrno = errno;
    // There are `length_` + 1 bytes to write with the new line, hence <=. A partial write goes on
    // from where it stopped, an interrupted one is tried again, and another failure drops the
    // rest.
    for (std::size_t done = 0; done <= length_;) {
        const ssize_t n = ::write(STDERR_FILENO, whole + done, length_ + 1 - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    errno = savedErrno;
}

bool AddWhatTheTextLeft(EndLine& line, bool counts, unsigned long handed, unsigned long undiscarded)
{
    if (!counts && handed > 0) {
        line << "; " << handed << " bytes of it were handed over and may still arrive";
        return true;
    }
    // The smaller number is the tighter bound: with 300 bytes handed over and 1,024 counted, at
    // most 300 can be of this text.
    if (counts && handed > 0 && undiscarded > 0) {
        // cdc_acm counts in whole write buffers, more than it holds of the text.
        line << "; its driver could not discard the rest it holds (up to " << std::min(handed, undiscarded)
             << " bytes of it), which may still arrive";
        return true;
    }
    return false;
}

bool GivenBack(EndLine& line, const char* portName, const char* device, std::chrono::seconds stall,
               unsigned long discarded, unsigned long left)
{
    // Bytes still held take precedence: when some were discarded and some are left, only those
    // left are told.
    if (left > 0) {
        line << portName << ": gave " << device << " back with " << left
             << " bytes still in its driver's queue, which the line did not take and the driver could not"
                " discard; they may still arrive, or be lost";
        return true;
    }
    if (discarded > 0) {
        // A driver's count may take in more than it holds (cdc_acm counts whole buffers).
        line << portName << ": gave " << device << " back after the line showed no progress for "
             << static_cast<unsigned long>(stall.count())
             << " s, and discarded what its driver still held of the texts sent (up to " << discarded
             << " bytes), which did not arrive";
        return true;
    }
    return false;
}

void StoppedWriting(EndLine& line, const char* portName, const char* device)
{
    line << portName << ": stopped writing a text to " << device;
}
