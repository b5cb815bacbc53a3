// SPDX-License-Identifier: MIT
#include "line_pace.h"

#include <algorithm>

namespace line_pace {

Clock::duration LinePace::StallTime(std::size_t queued) const
{
    const Clock::duration paced = std::max(2 * TimeToCarry(std::max(held, queued)), kPaceFactor * longestGap);
    return std::clamp<Clock::duration>(paced, counts ? kLeastStall : kLeastUncountedStall, kLongestStall);
}

Clock::duration LinePace::TimeToCarry(std::size_t bytes) const
{
    // A byte is 10 bits on the line with its start and stop bits.
    const double seconds = 10.0 * static_cast<double>(bytes) / std::max<DWORD>(bitsPerSecond, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

LineProgress::LineProgress(LinePace& pace, Clock::time_point now, int queued)
    : pace_(&pace), queued_(queued), last_(now)
{
    pace_->counts = pace_->counts || queued > 0;
}

void LineProgress::Looked(Clock::time_point now, int queued)
{
    if (queued < queued_)
        Step(now);
    queued_ = queued;
    pace_->counts = pace_->counts || queued > 0;
}

void LineProgress::Took(Clock::time_point now, std::size_t bytes, int queued)
{
    pace_->handedOver += bytes;
    if (!refused_) {
        firstTake_ += bytes;
        pace_->held = std::max(pace_->held, firstTake_);
    }
    queued_ = queued;
    pace_->counts = pace_->counts || queued > 0;
    // Where the driver counts, the line's progress is the fall of its count (Looked).
    if (!pace_->counts)
        Step(now);
}

void LineProgress::Step(Clock::time_point now)
{
    pace_->longestGap = std::max(pace_->longestGap, now - last_);
    last_ = now;
}

std::string StalledWords(Clock::duration stallTime)
{
    return "the line showed no progress for " +
           std::to_string(std::chrono::floor<std::chrono::seconds>(stallTime).count()) + " s";
}

std::string LostOutputWords(const LinePace& pace, std::size_t queued, Clock::duration sinceLastText)
{
    if (pace.counts)
        return queued == 0 ? "" : "; " + std::to_string(queued) +
                                      " bytes of the texts sent were still in its driver's queue and may not have arrived";
    // A text is not known to have been read until the line has had its stall time after it.
    const Clock::duration unproven = pace.StallTime(0);
    if (pace.handedOver == 0 || sinceLastText >= unproven)
        return "";
    return "; the texts sent in the last " +
           std::to_string(std::chrono::ceil<std::chrono::seconds>(unproven).count()) +
           " s before it may not all have arrived";
}

}  // namespace line_pace
