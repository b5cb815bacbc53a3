// SPDX-License-Identifier: MIT
// The line's pace, on the steps each kind of driver shows as the other end reads: when a
// write would end as stalled, and what is said of it and of a line lost.

#include "platform/win32/line_pace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using line_pace::Clock;
using line_pace::LinePace;
using line_pace::LineProgress;

namespace {

// What the writer sees at a moment: the driver took `taken` more bytes (then had no more
// room) and counts `queued`; with nothing taken, a look at the count alone.
struct Seen {
    Clock::duration at;
    std::size_t taken;
    int queued;
};

// A driver that counts what it holds, in units of `unit` bytes (cdc_acm counts whole write
// buffers): it takes `full` at once, and the reader frees `step` every `every`, which the
// writer fills again.
std::vector<Seen> Counting(std::size_t full, std::size_t unit, std::size_t step, Clock::duration every,
                           Clock::duration reading)
{
    const auto counted = [unit](std::size_t bytes) { return static_cast<int>((bytes + unit - 1) / unit * unit); };
    std::vector<Seen> seen{{0s, full, counted(full)}};
    for (Clock::duration at = every; at <= reading; at += every) {
        seen.push_back({at, 0, counted(full - step)});
        seen.push_back({at, step, counted(full)});
    }
    return seen;
}

// A driver that counts nothing (a pseudo-terminal): it takes `full` at once, and shows that
// the reader read only when it takes `step` more, every `every`.
std::vector<Seen> Uncounted(std::size_t full, std::size_t step, Clock::duration every, Clock::duration reading)
{
    std::vector<Seen> seen{{0s, full, 0}};
    for (Clock::duration at = every; at <= reading; at += every)
        seen.push_back({at, step, 0});
    return seen;
}

struct Case {
    std::string name;
    std::vector<Seen> seen;
    // When the write ends, once the reader stopped or while it still reads (too slowly for
    // the line): how long the line showed no progress, as said.
    std::string said;
    Clock::duration stallTime;
    bool endsWhileReading = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

// The line's rate, 19200 bit/s, is 1,920 bytes a second.
const std::vector<Case> kCases = {
    {"a UART's count falling as the line takes bytes", Counting(4096, 1, 192, 100ms, 10s),
     "the line showed no progress for 4 s", 4266ms},
    {"a full-speed CDC-ACM board reading at the line's rate", Counting(20480, 1280, 1280, 667ms, 20s),
     "the line showed no progress for 21 s", 21333ms},
    {"a CDC-ACM board reading 4 KB at a time", Counting(20480, 1280, 3840, 2133ms, 20s),
     "the line showed no progress for 21 s", 21333ms},
    {"a short text on a driver that counts", Counting(100, 1, 0, 1s, 0s), "the line showed no progress for 2 s", 2s},
    {"a pseudo-terminal at its fullest, read at the line's rate", Uncounted(11776, 1024, 533ms, 20s),
     "the line showed no progress for 12 s", 12266ms},
    {"a short text on a pseudo-terminal", Uncounted(100, 0, 1s, 0s), "the line showed no progress for 3 s", 3s},
    {"a bridge taking a block every 5 s", Uncounted(11776, 9600, 5s, 30s), "the line showed no progress for 15 s",
     15s},
    {"a bridge whose gap is beyond the ceiling", Uncounted(11776, 23000, 12s, 36s),
     "the line showed no progress for 30 s", 30s},
    {"a reader taking one byte every 100 ms", Uncounted(11776, 256, 25600ms, 52s),
     "the line showed no progress for 12 s", 12266ms, true},
};

class Pace : public testing::TestWithParam<Case> {};

TEST_P(Pace, AWriteEndsOnlyOnceTheLineShowedNoProgressForItsStallTime)
{
    const Case& c = GetParam();
    const Clock::time_point start{};
    LinePace pace;
    LineProgress progress(pace, start, 0);
    bool endedWhileReading = false;
    Clock::duration stallTime{};
    for (const Seen& seen : c.seen) {
        if (!endedWhileReading && start + seen.at >= progress.StallAt()) {
            endedWhileReading = true;
            stallTime = progress.StallTime();
        }
        if (seen.taken > 0) {
            progress.Took(start + seen.at, seen.taken, seen.queued);
            progress.Refused();
        } else {
            progress.Looked(start + seen.at, seen.queued);
        }
    }
    EXPECT_EQ(endedWhileReading, c.endsWhileReading);
    if (!endedWhileReading) {
        stallTime = progress.StallTime();
        EXPECT_EQ(progress.StallAt(), start + c.seen.back().at + stallTime) << "counted from the last step";
    }
    EXPECT_NEAR(std::chrono::duration<double>(stallTime).count(), std::chrono::duration<double>(c.stallTime).count(),
                0.01);
    EXPECT_EQ(line_pace::StalledWords(stallTime), c.said);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Pace, testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A line that counts nothing names every text that may still lie unread: those with bytes
// among the last a pseudo-terminal holds unread, however long ago they went.
TEST(LostLine, SaysWhatMayNotHaveArrived)
{
    LinePace counting;
    counting.counts = true;
    counting.held = 20480;
    const LinePace uncounted;
    const auto sentTexts = [](std::initializer_list<std::size_t> sizes, std::size_t times = 1) {
        SentTexts sent;
        for (std::size_t i = 0; i < times; ++i)
            for (std::size_t size : sizes)
                sent.Sent(size);
        return sent;
    };

    struct Row {
        const char* what;
        const LinePace& pace;
        std::size_t queued;
        SentTexts sent;
        std::string said;
    } rows[] = {
        {"a count left", counting, 15360, sentTexts({20000}),
         "; 15360 bytes of the texts sent were still in its driver's queue and may not have arrived"},
        {"an empty count", counting, 0, sentTexts({20000}), ""},
        {"one short text, nothing counted", uncounted, 0, sentTexts({4}),
         "; the last text sent (4 bytes) may not have arrived: this line does not tell what was read"},
        {"five texts", uncounted, 0, sentTexts({1000}, 5),
         "; the last 5 texts sent (5000 bytes) may not have arrived: this line does not tell what was read"},
        {"more than a pseudo-terminal holds", uncounted, 0, sentTexts({1000}, 100),
         "; the last 70 texts sent (70000 bytes) may not have arrived (earlier ones too, through a bridge): "
         "this line does not tell what was read"},
        {"a short text after a long one", uncounted, 0, sentTexts({100000, 10}),
         "; the last 2 texts sent (100010 bytes) may not have arrived: this line does not tell what was read"},
        {"a long text after many short ones", uncounted, 0, sentTexts({10, 10, 10, 70000}),
         "; the last text sent (70000 bytes) may not have arrived (earlier ones too, through a bridge): "
         "this line does not tell what was read"},
        {"nothing ever sent", uncounted, 0, SentTexts{}, ""},
        {"only empty texts", uncounted, 0, sentTexts({0, 0}), ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(line_pace::LostOutputWords(row.pace, row.queued, row.sent), row.said) << row.what;
}

}  // namespace
