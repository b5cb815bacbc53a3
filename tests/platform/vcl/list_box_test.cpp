// The log's list: what it keeps of its lines, and how it draws a line far wider than its
// view.

#include "platform/vcl/LogLines.h"
#include "platform/vcl/TListBox.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string Line(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 256);
    return bytes;
}

// The viewport as the list draws it.
QImage Shown(TListBox& list)
{
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    list.viewport()->render(&image);
    return image;
}

}  // namespace

TEST(LogLines, KeepsEveryLineExactlyWhateverItsSize)
{
    // Empty, short, at and past the size that gets a block of its own, and larger than a block.
    const std::vector<std::size_t> sizes = {0, 1, 40, 4096, 4097, 65536, 70000, 3, 0, 40};
    LogLines lines;
    std::vector<std::string> expected;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t size : sizes) {
            expected.push_back(Line(size, round));
            lines.Append(expected.back());
        }
    }
    ASSERT_EQ(lines.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST(ListBox, ALineFarWiderThanTheViewShowsWhatDrawingItWholeShows)
{
    TListBox list;
    list.resize(265, 193);
    list.show();
    // Digits: every one as wide as the next, with no kerning between them.
    std::string digits;
    for (int i = 0; digits.size() < 20000; ++i)
        digits += std::to_string(i % 10);
    list.Append(digits);

    const int margin = 2;
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(list.font()).horizontalAdvance(QString::fromStdString(digits)))) + 2 * margin;
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), whole - list.viewport()->width());

    for (int scrolled : {0, 1237, list.horizontalScrollBar()->maximum()}) {
        list.horizontalScrollBar()->setValue(scrolled);
        QImage expected(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(list.palette().color(QPalette::Base));
        QPainter painter(&expected);
        painter.setFont(list.font());
        painter.setPen(list.palette().color(QPalette::Text));
        painter.drawText(QRect(margin - scrolled, 0, whole, list.ItemHeight()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(digits));
        painter.end();
        EXPECT_TRUE(Shown(list) == expected) << "scrolled by " << scrolled;
    }
}
