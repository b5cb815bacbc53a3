// SPDX-License-Identifier: MIT
// The log's scroll bars: a bar shows while the lines overflow the view that way, leaves
// the view the room it takes, and goes once the view has room for all of them again.

#include "platform/vcl/TListBox.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>

namespace {

// Lets the list settle: a bar that comes or goes lays the area out again, which changes
// the view, which can bring or take the other bar.
void Settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// Whether each bar shows, and shows beside the view rather than over it.
struct Bars {
    bool vertical;
    bool horizontal;
    bool operator==(const Bars&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bars& bars)
{
    return out << "vertical " << (bars.vertical ? "shown" : "hidden") << ", horizontal "
               << (bars.horizontal ? "shown" : "hidden");
}

Bars Shown(const TListBox& list)
{
    const QRect view = list.viewport()->geometry();
    for (const QScrollBar* bar : {list.verticalScrollBar(), list.horizontalScrollBar()}) {
        if (bar->isVisible()) {
            const QRect where(bar->mapTo(&list, QPoint(0, 0)), bar->size());
            EXPECT_FALSE(where.intersects(view)) << "a bar over the view";
        }
    }
    return {list.verticalScrollBar()->isVisible(), list.horizontalScrollBar()->isVisible()};
}

struct Overflow {
    const char* what;
    int lines;
    int bytesPerLine;
    Bars whenSmall;
};

void PrintTo(const Overflow& overflow, std::ostream* out)
{
    *out << overflow.what;
}

class LogScrollBars : public testing::TestWithParam<Overflow> {};

TEST_P(LogScrollBars, ShowWhileTheLinesOverflowTheViewAndGoWhenItGrows)
{
    const Overflow& overflow = GetParam();
    TListBox list;
    list.resize(265, 193);
    list.show();
    Settle();
    ASSERT_EQ(Shown(list), (Bars{false, false})) << "empty";

    for (int i = 0; i < overflow.lines; ++i)
        list.Append(std::string(static_cast<std::size_t>(overflow.bytesPerLine), static_cast<char>('a' + i % 26)));
    Settle();
    EXPECT_EQ(Shown(list), overflow.whenSmall) << overflow.what;

    list.resize(4000, 3000);  // room for every line, in both ways
    Settle();
    EXPECT_EQ(Shown(list), (Bars{false, false})) << overflow.what << ", the view grown";

    list.resize(265, 193);
    Settle();
    EXPECT_EQ(Shown(list), overflow.whenSmall) << overflow.what << ", the view small again";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogScrollBars,
    testing::Values(Overflow{"a few short lines", 3, 10, {false, false}},
                    Overflow{"more lines than the view holds", 60, 10, {true, false}},
                    Overflow{"a line wider than the view", 1, 300, {false, true}},
                    Overflow{"many wide lines", 60, 300, {true, true}}));

// One line exactly as tall as the view: it fits until a bar for its width takes part of
// the height, and then it overflows that way too.
TEST(LogScrollBars, TheBarForTheWidthCanBringTheOneForTheHeight)
{
    for (const auto& [bytes, expected] : {std::pair{10, Bars{false, false}}, std::pair{300, Bars{true, true}}}) {
        TListBox list;
        list.resize(265, 193);
        list.show();
        Settle();
        list.SetItemHeight(list.viewport()->height());
        list.Append(std::string(static_cast<std::size_t>(bytes), 'a'));
        Settle();
        EXPECT_EQ(Shown(list), expected) << "a line of " << bytes << " bytes";
    }
}

}  // namespace
