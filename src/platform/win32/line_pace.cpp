// SPDX-License-Identifier: MIT
#include "line_pace.h"

#include <algorithm>

namespace line_pace {

Clock::duration LinePace::StallTime(std::size_t queued) const
{
    // With 4,096 bytes held at 19200 bit/s, carrying them takes 2.13 s, doubled 4.27 s; a longest
    // gap of 1.5 s gives 4.5 s, which wins.
    const Clock::duration paced = std::max(2 * TimeToCarry(std::max(held, queued)), kPaceFactor * longestGap);
    return std::clamp<Clock::duration>(paced, counts ? kLeastStall : kLeastUncountedStall, kLongestStall);
}

// A rate of 0 is taken as 1 so that the division stays defined.
Clock::duration LinePace::TimeToCarry(std::size_t bytes) const
{
    // A byte is 10 bits on the line with its start and stop bits.
    const double seconds = 10.0 * static_cast<double>(bytes) / std::max<DWORD>(bitsPerSecond, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

LineProgress::LineProgress(LinePace& pace, Clock::time_point now, int queued)
    : pace_(&pace), queued_(queued), last_(now)
{
    // Once set, `counts` stays set: a count of 0 may only mean an empty queue.
    pace_->counts = pace_->counts || queued > 0;
}

void LineProgress::Looked(Clock::time_point now, int queued)
{
    // Compared before `queued_` is replaced. A count that rises or stays the same is no progress.
    if (queued < queued_)
        Step(now);
    queued_ = queued;
    pace_->counts = pace_->counts || queued > 0;
}

void LineProgress::Took(Clock::time_point now, std::size_t bytes, int queued)
{
    pace_->handedOver += bytes;
    // Takes add up until the first refusal, since together they filled the driver. Later ones only
    // refill the room that the line made, so they do not raise `held`.
    if (!refused_) {
        firstTake_ += bytes;
        pace_->held = std::max(pace_->held, firstTake_);
    }
    // The new count becomes the base that the next Looked measures a fall from.
    queued_ = queued;
    pace_->counts = pace_->counts || queued > 0;
    // Where the driver counts, the line's progress is the fall of its count (Looked).
    if (!pace_->counts)
        Step(now);
}

void LineProgress::Step(Clock::time_point now)
{
    // `last_` begins as the write's start, so the wait for the first step counts as a gap too.
    pace_->longestGap = std::max(pace_->longestGap, now - last_);
    last_ = now;
}

std::string StalledWords(Clock::duration stallTime)
{
    // Whole seconds, rounded down: 4.27 s is told as 4 s.
    return "the line showed no progress for " +
           std::to_string(std::chrono::floor<std::chrono::seconds>(stallTime).count()) + " s";
}

std::string LostOutputWords(const LinePace& pace, std::size_t queued, const SentTexts& sent)
{
    // A driver's count settles the answer alone; `sent` is consulted only where there is none.
    if (pace.counts)
        return queued == 0 ? "" : "; " + std::to_string(queued) +
                                      " bytes of the texts sent were still in its driver's queue and may not have arrived";
    if (sent.Count() == 0)
        return "";
    const std::string texts =
        sent.Count() == 1 ? "the last text sent" : "the last " + std::to_string(sent.Count()) + " texts sent";
    return "; " + texts + " (" + std::to_string(sent.Bytes()) + " bytes) may not have arrived" +
           (sent.Earlier() ? " (earlier ones too, through a bridge)" : "") +
           ": this line does not tell what was read";
}

}  // namespace line_pace
