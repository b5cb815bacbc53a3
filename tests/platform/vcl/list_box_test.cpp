// SPDX-License-Identifier: MIT
// The log's list: what it keeps of its lines, how it draws them (a line far wider than
// its view, bytes no font draws, any font's size), and what a user copies and an assistive
// tool reads of them.

#include "platform/vcl/ByteBoxes.h"
#include "platform/vcl/LogLines.h"
#include "platform/vcl/TListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Byte i is (i * 31 + seed) % 256. As 31 is odd, 256 bytes in a row hold each value once, NUL
// among them: with seed 0 they start 0, 31, 62, and byte 9 is 279 % 256 = 23. Two lines of one
// size with seeds less than 256 apart differ in each byte, so one cannot pass for the other. Size
// 0 gives an empty string.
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
    // QImage leaves new pixels uninitialised; render() with its default flags paints the
    // background too, so the images compared later hold no stray memory.
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    list.viewport()->render(&image);
    return image;
}

// Every byte value, each once.
AnsiString AllBytes()
{
    AnsiString bytes;
    // The counter is an int because a char could never reach 256, and the loop would not end.
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

// The part of an image not in the background colour: its bounding box.
QRect Ink(const QImage& image, QColor background)
{
    // It starts as a null rectangle, which a union ignores, so an image of background alone gives
    // an empty result. Faint antialiased pixels count as ink too. The edges are inclusive: right()
    // is the last column with ink.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// A list as the window has it, shown, with its lines.
struct Log {
    TListBox list;
    explicit Log(const std::vector<AnsiString>& lines)
    {
        list.SetItemHeight(13);
        list.resize(265, 193);
        list.show();
        // Lines go in by their order in the vector, so a test's index into its entries is also the
        // row's index in the list.
        for (const AnsiString& line : lines)
            list.Append(line);
    }
};

}  // namespace

TEST(LogLines, KeepsEveryLineExactlyWhateverItsSize)
{
    // Empty, short, at and past the size that gets a block of its own, and larger than a block.
    const std::vector<std::size_t> sizes = {0, 1, 40, 4096, 4097, 65536, 70000, 3, 0, 40};
    LogLines lines;
    std::vector<std::string> expected;
    // The round is the seed, so the same size returns 20 times with other bytes. Nothing is
    // compared until all 200 lines are in, which shows a line that a later append moved or
    // overwrote.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t size : sizes) {
            expected.push_back(Line(size, round));
            lines.Append(expected.back());
        }
    }
    // A wrong count ends the test here, before the loop below could index past the last line.
    ASSERT_EQ(lines.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST(ListBox, ALineFarWiderThanTheViewShowsWhatDrawingItWholeShows)
{
    // The expected picture is made by handing the whole 20000-digit text to QPainter and letting
    // the image clip it. The list must match it pixel for pixel, however much of the line it draws
    // itself.
    TListBox list;
    list.resize(265, 193);
    list.show();
    // Digits: every one as wide as the next, with no kerning between them.
    std::string digits;
    for (int i = 0; digits.size() < 20000; ++i)
        digits += std::to_string(i % 10);
    list.Append(digits);

    const int margin = 2;
    // The fractional text advance is rounded up and a margin is added at both ends. The scroll
    // range is then this width less the viewport's, in pixels.
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(list.font()).horizontalAdvance(QString::fromStdString(digits)))) + 2 * margin;
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), whole - list.viewport()->width());

    // The start shows the left margin, 1237 cuts into the text at both edges, and the maximum
    // brings the right margin into view.
    for (int scrolled : {0, 1237, list.horizontalScrollBar()->maximum()}) {
        list.horizontalScrollBar()->setValue(scrolled);
        QImage expected(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(list.palette().color(QPalette::Base));
        QPainter painter(&expected);
        painter.setFont(list.font());
        painter.setPen(list.palette().color(QPalette::Text));
        // The rectangle starts left of the image once scrolled: at 1237 its x is 2 - 1237 = -1235.
        painter.drawText(QRect(margin - scrolled, 0, whole, list.RowHeight()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(digits));
        painter.end();
        EXPECT_TRUE(Shown(list) == expected) << "scrolled by " << scrolled;
    }
}

namespace {

// Opens the list's menu as the window system does after the right button's press or the
// menu key, and picks its one item.
void CopyWithTheMenu(TListBox& list, QContextMenuEvent::Reason reason)
{
    // An entry must be selected before the call, since both the click position and the expected
    // menu position come from its row.
    const QRect row = list.LineRect(list.Selected());
    QStringList items;
    QPoint shownAt;
    // Queued before the event is sent, because the open menu runs its own event loop inside
    // sendEvent. The lambda runs in that loop, so the locals it captures by reference are still
    // alive and are filled in when sendEvent returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a popup the item list stays empty, and the check after sendEvent reports it.
        if (!menu)
            return;
        shownAt = menu->pos();
        for (QAction* action : menu->actions())
            items << action->text();
        menu->actions().front()->trigger();
        // Closing the menu ends its event loop and lets sendEvent return.
        menu->close();
    });
    // A keyboard event carries the viewport's corner rather than the row, so the position check
    // below shows that the list places the menu by its selection.
    const QPoint at = reason == QContextMenuEvent::Mouse ? row.center() : QPoint();
    QContextMenuEvent event(reason, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &event);
    EXPECT_EQ(items, QStringList{"Kopirovat"}) << "one item";
    if (reason == QContextMenuEvent::Keyboard) {
        EXPECT_EQ(shownAt, list.viewport()->mapToGlobal(row.bottomLeft())) << "at the selected entry";
    }
}

}  // namespace

TEST(ListBox, CopiesTheSelectedEntryAsItsTextWithEveryByte)
{
    // The entry with a NUL inside needs its length given, as a plain literal would end at the NUL:
    // "On: before" is 10 bytes, the NUL is the 11th, and "after" makes 16.
    const std::vector<AnsiString> entries = {
        "My: Dobry den",
        "On: P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2",  // Czech letters in the code page
        AnsiString("On: before\0after", 16),
        "On: line\r\nends\tand a tab",
        "On: \x1B[1mescape\x1B[0m and delete \x7F",
        "On: undefined \x81 and soft hyphen \xAD",
        "On: " + AllBytes(),
    };
    struct Way {
        const char* name;
        std::function<void(TListBox&)> copy;
    };
    const Way ways[] = {
        {"Ctrl+C", [](TListBox& list) { QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+Insert", [](TListBox& list) { QTest::keyClick(&list, Qt::Key_Insert, Qt::ControlModifier); }},
        {"the menu of the right button", [](TListBox& list) { CopyWithTheMenu(list, QContextMenuEvent::Mouse); }},
        {"the menu of the keyboard's menu key",
         [](TListBox& list) { CopyWithTheMenu(list, QContextMenuEvent::Keyboard); }},
    };
    Log log(entries);
    log.list.setFocus();
    for (const Way& way : ways) {
        for (int index = 0; index < log.list.Count(); ++index) {
            log.list.Select(index);
            // Reset before each copy, so that a way which copies nothing fails here instead of
            // passing on text left by an earlier one.
            QApplication::clipboard()->setText("before the copy");
            way.copy(log.list);
            const QString copied = QApplication::clipboard()->text();
            // Each byte becomes one UTF-16 unit, so the sizes match: a copy cut at the NUL would
            // have 10 instead of 16.
            EXPECT_EQ(copied.size(), static_cast<qsizetype>(entries[index].size())) << way.name << ", entry " << index;
            EXPECT_TRUE(copied == FromAnsi(entries[index])) << way.name << ", entry " << index;
        }
    }
}

TEST(ListBox, CopyingNeitherSelectsNorScrollsAndCopiesNothingWithoutASelection)
{
    std::vector<AnsiString> entries;
    // A hundred rows of at least 13 pixels need 1300 or more, far beyond the 193-pixel list, so
    // row 50 is out of view when scrolled to the top.
    for (int i = 0; i < 100; ++i)
        entries.push_back("On: " + std::to_string(i));
    Log log(entries);
    log.list.setFocus();
    QApplication::clipboard()->setText("before the copy");
    QTest::keyClick(&log.list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before the copy");
    EXPECT_EQ(log.list.Selected(), -1);

    // The selection comes before the scroll reset, so any scrolling that selecting does is undone
    // before the copy is tried.
    log.list.Select(50);
    log.list.verticalScrollBar()->setValue(0);  // the selected entry out of view
    QTest::keyClick(&log.list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "On: 50");
    EXPECT_EQ(log.list.Selected(), 50);
    EXPECT_EQ(log.list.verticalScrollBar()->value(), 0);
}

TEST(ListBox, ARightClickSelectsTheEntryItsMenuCopies)
{
    Log log({"On: first", "On: second", "On: third"});
    // LineRect is in viewport coordinates, so the click goes to the viewport. It has to select row
    // 1 itself, because CopyWithTheMenu below aims at whatever row is selected.
    QTest::mouseClick(log.list.viewport(), Qt::RightButton, {}, log.list.LineRect(1).center());
    EXPECT_EQ(log.list.Selected(), 1);

    QApplication::clipboard()->setText("before the copy");
    CopyWithTheMenu(log.list, QContextMenuEvent::Mouse);
    EXPECT_EQ(QApplication::clipboard()->text(), "On: second");
}

TEST(ListBox, AssistiveToolsReadTheWholeEntryWithANulAsItsSymbol)
{
    struct Case {
        const char* name;
        AnsiString entry;
        QString spoken;
    };
    // The replacement is one character for one, so offsets and lengths in the spoken text still
    // equal those in the entry's bytes.
    const QString allSpoken = "On: " + FromAnsi(AllBytes()).replace(QChar(u'\0'), QChar(u'\u2400'));
    // "On: x" and its NUL make the 6 bytes given. The literal ending in \xAD is split before "b"
    // because b is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"a NUL inside", AnsiString("On: before\0after", 16), QString::fromUtf8("On: before\u2400after")},
        {"a NUL at the end", AnsiString("On: x\0", 6), QString::fromUtf8("On: x\u2400")},
        {"control bytes", "On: a\r\n\x1B\x7F\x81\xAD" "b",
         QString::fromUtf8("On: a\r\n\u001B\u007F\u0081\u00ADb")},
        {"every byte", "On: " + AllBytes(), allSpoken},
    };
    std::vector<AnsiString> entries;
    for (const Case& c : cases)
        entries.push_back(c.entry);
    Log log(entries);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&log.list);
    ASSERT_NE(list, nullptr);
    // One child per line; a mismatch stops the test before the loop can index past the cases.
    ASSERT_EQ(list->childCount(), static_cast<int>(std::size(cases)));
    for (int index = 0; index < list->childCount(); ++index) {
        const Case& c = cases[index];
        QAccessibleInterface* entry = list->child(index);
        EXPECT_TRUE(entry->text(QAccessible::Name) == c.spoken) << c.name;
        QAccessibleTextInterface* text = entry->textInterface();
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(text->characterCount(), static_cast<int>(c.entry.size())) << c.name;
        EXPECT_TRUE(text->text(0, text->characterCount()) == c.spoken) << c.name;
        // The end offset is exclusive, so 4 to 6 is two characters. In the entry that ends in a
        // NUL, these are the "x" and the symbol.
        EXPECT_TRUE(text->text(4, 6) == c.spoken.mid(4, 2)) << c.name;
        EXPECT_FALSE(c.spoken.contains(QChar(u'\0')));
        // The start a screen reader is told of a received entry, converted alone.
        for (const int characters : {0, 10, 11, 100000})
            EXPECT_TRUE(log.list.SpokenStart(index, characters) == c.spoken.left(characters)) << c.name << characters;
    }
    // The child count is one past the last index, and asking for that line gives an empty string.
    EXPECT_TRUE(log.list.SpokenStart(list->childCount(), 10).isEmpty()) << "no such line";
}

TEST(ListBox, TheSelectedEntryHasTheFocusWhileTheListHasIt)
{
    Log log({"On: a", "My: b", "On: c"});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&log.list);
    // Returns the index of each child that reports the focus, so a result with two entries would
    // show that an old row kept it.
    auto focused = [list] {
        std::vector<int> lines;
        for (int index = 0; index < list->childCount(); ++index) {
            EXPECT_TRUE(list->child(index)->state().focusable) << index;
            if (list->child(index)->state().focused)
                lines.push_back(index);
        }
        return lines;
    };
    log.list.Select(1);
    EXPECT_EQ(focused(), std::vector<int>{}) << "selected, the focus elsewhere";
    // Qt gives keyboard focus only to a widget in the active window, so activation is awaited
    // before setFocus; otherwise no row could report the focus.
    log.list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&log.list));
    log.list.setFocus();
    EXPECT_EQ(focused(), std::vector<int>{1});
    QTest::keyClick(&log.list, Qt::Key_Down);
    EXPECT_EQ(focused(), std::vector<int>{2});
    QTest::keyClick(&log.list, Qt::Key_Home);
    EXPECT_EQ(focused(), std::vector<int>{0});
}

TEST(ListBox, AnEntrysCharactersAreWhereTheyAreDrawn)
{
    Log log({"On: a\x1B" "bc"});
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&log.list)->child(0)->textInterface();
    // The row is mapped to the screen because the accessibility interface gives and takes screen
    // coordinates.
    const QRect row(log.list.viewport()->mapToGlobal(log.list.LineRect(0).topLeft()), log.list.LineRect(0).size());
    // Holds the last column of the character before. The check against right - 1 leaves room for
    // rounding: after a character ending at 20, the next may start at 19.
    int right = row.left();
    for (int offset = 0; offset < text->characterCount(); ++offset) {
        const QRect character = text->characterRect(offset);
        EXPECT_TRUE(row.contains(character)) << offset;
        EXPECT_GE(character.left(), right - 1) << "left to right, " << offset;
        right = character.right();
        EXPECT_EQ(text->offsetAtPoint(character.center()), offset);
    }
    EXPECT_EQ(text->offsetAtPoint(QPoint(right + 50, row.center().y())), -1) << "past the end";
}

TEST(ListBox, DrawsEachByteNoFontDrawsAsABoxOfItsOwn)
{
    std::vector<int> boxed;
    for (int value = 0; value < 256; ++value)
        if (IsDrawnAsBox(static_cast<unsigned char>(value)))
            boxed.push_back(value);
    std::vector<int> expected;
    for (int value = 0; value < 0x20; ++value)
        expected.push_back(value);
    // The 32 control bytes and these 7 make 39, in ascending order as the loop above collects
    // them.
    expected.insert(expected.end(), {0x7F, 0x81, 0x83, 0x88, 0x90, 0x98, 0xAD});
    EXPECT_EQ(boxed, expected) << "control bytes, the undefined ones, the soft hyphen";

    std::vector<AnsiString> entries;
    for (int value : boxed)
        entries.push_back(AnsiString(1, static_cast<char>(value)));
    Log log(entries);
    log.list.resize(265, (log.list.Count() + 1) * log.list.RowHeight());  // every row in view
    const QImage shown = Shown(log.list);
    const QColor background = log.list.palette().color(QPalette::Base);
    std::vector<QImage> rows;
    for (int index = 0; index < log.list.Count(); ++index) {
        // A row outside the image would be copied as transparent pixels, which Ink counts as
        // drawn, so each row has to be in view.
        rows.push_back(shown.copy(log.list.LineRect(index)));
        EXPECT_FALSE(Ink(rows.back(), background).isEmpty()) << "byte " << boxed[index] << " is drawn";
    }
    // Each pair is compared once, 741 pairs for 39 rows, so no two bytes may share a picture.
    for (std::size_t a = 0; a < rows.size(); ++a)
        for (std::size_t b = a + 1; b < rows.size(); ++b)
            EXPECT_NE(rows[a], rows[b]) << "bytes " << boxed[a] << " and " << boxed[b];
    EXPECT_EQ(log.list.Line(0), AnsiString(1, '\0')) << "the line keeps its byte";
}

TEST(ListBox, ARowOfBoxesIsAsWideAsItIsMeasured)
{
    const int margin = 2;
    Log wide({AnsiString(1000, '\x1B')});
    // Solves the scroll range for the text's width: range = text + 2 * margin - viewport. With a
    // range of 7739 and a viewport of 261, for example, the text is 7996 wide.
    const int width = wide.list.horizontalScrollBar()->maximum() + wide.list.viewport()->width() - 2 * margin;
    ASSERT_EQ(width % 1000, 0) << "a box is a whole number of pixels wide";
    const int advance = width / 1000;

    Log shortLine({AnsiString(5, '\x1B')});
    // Five boxes take columns margin to margin + 5 * advance - 1. With an advance of 8 that is 2
    // to 41, and the last ink may lie at 39, 40 or 41.
    const QRect ink = Ink(Shown(shortLine.list), shortLine.list.palette().color(QPalette::Base));
    EXPECT_GE(ink.left(), margin);
    EXPECT_LE(ink.right(), margin + 5 * advance - 1);
    EXPECT_GE(ink.right(), margin + 5 * advance - 3) << "the last box ends where its room does";

    // Scrolled on by whole boxes, the long row shows the same.
    wide.list.horizontalScrollBar()->setValue(10 * advance);
    // Ten boxes in, the left margin is out of view. Moving on by 300 whole boxes puts the box
    // edges on the same columns, so any drift in where a box is drawn would change the picture.
    const QImage before = Shown(wide.list);
    wide.list.horizontalScrollBar()->setValue(310 * advance);
    EXPECT_EQ(Shown(wide.list), before);
}

TEST(ListBox, RowsAreAsHighAsTheFontNeeds)
{
    struct Case {
        const char* name;
        std::function<void(TListBox&)> setFont;
    };
    // The size is captured by value, since the returned function outlives this call.
    auto points = [](int size) {
        return [size](TListBox& list) {
            QFont font = list.font();
            font.setPointSize(size);
            list.setFont(font);
        };
    };
    const Case cases[] = {
        {"9 points", points(9)},
        {"14 points", points(14)},
        {"22 points", points(22)},
        {"22 points from a style sheet", [](TListBox& list) { list.setStyleSheet("font-size: 22pt"); }},
    };
    for (const Case& c : cases) {
        TListBox list;
        list.SetItemHeight(13);
        c.setFont(list);
        list.resize(400, 300);
        list.show();
        list.Append("On: \xC1gj\xDD\x1B");
        list.Append("On: second");
        // Read after show(), by which time the widget is polished and a style sheet's font is in
        // force. The item height stays 13 as set; the row takes the larger of it and the font's
        // height.
        const int fontHeight = QFontMetrics(list.font()).height();
        EXPECT_EQ(list.ItemHeight(), 13) << c.name;
        EXPECT_EQ(list.RowHeight(), std::max(13, fontHeight)) << c.name;
        EXPECT_EQ(list.LineRect(1).top(), list.RowHeight()) << c.name;

        // A second list with a single line, so that all ink in the view belongs to row 0 and any
        // spill below it is seen. A view with no ink fails as well, since contains() is false for
        // a null rectangle.
        TListBox oneLine;
        oneLine.SetItemHeight(13);
        c.setFont(oneLine);
        oneLine.resize(400, 300);
        oneLine.show();
        oneLine.Append("On: \xC1gj\xDD\x1B");
        const QRect ink = Ink(Shown(oneLine), oneLine.palette().color(QPalette::Base));
        EXPECT_TRUE(oneLine.LineRect(0).contains(ink)) << c.name << ": the text stays in its row";
    }
}
