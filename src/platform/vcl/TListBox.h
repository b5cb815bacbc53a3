// SPDX-License-Identifier: MIT
// A list of one-line entries: the conversation log.
//
// A long chat must not slow the window down or fill the memory, so the list keeps its
// lines as their bytes (one a character, in the code page) and turns them into characters
// only to draw the part of a row that is in view, or for an assistive tool that asks.
// Appending costs the same at the millionth line as at the first (Qt's item views lay out
// every row again on each insert), and a line far wider than the view is never laid out
// whole: its width comes from a table of the 256 characters' advances.
#pragma once

#include "AnsiText.h"
#include "ByteBoxes.h"
#include "LogLines.h"

#include <QAbstractScrollArea>
#include <array>

class TListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    // Adds a line at the end. Its text is kept exactly; control characters in it are drawn
    // as boxes with their bytes' hex digits, so a line stays one line whatever it holds.
    void Append(const AnsiString& line);

    int Count() const { return static_cast<int>(lines_.Count()); }
    AnsiString Line(int index) const;
    QString Text(int index) const;
    // A line's text as assistive tools are handed it: names and texts travel to them as
    // strings that end at a NUL, so a NUL byte is given as its symbol (U+2400).
    QString SpokenText(int index) const;
    // Its first characters alone, converted alone however long the line; "" for a line
    // that is not there.
    QString SpokenStart(int index, int characters) const;

    // The item height as the layout gives it; a row is that high, or as high as the font
    // needs where it is larger.
    int ItemHeight() const { return storedItemHeight_; }
    void SetItemHeight(int pixels);
    int RowHeight() const { return itemHeight_; }

    // The one selected line, or -1.
    int Selected() const { return selected_; }
    void Select(int index);
    // Where a line is drawn, in the viewport's coordinates, and which line is at a point.
    QRect LineRect(int index) const;
    int IndexAt(const QPoint& point) const;
    // Where a character of a line is drawn, in the viewport's coordinates, and which
    // character of a line is at a point (-1 for none).
    QRect CharacterRect(int index, int offset) const;
    int CharacterAt(int index, const QPoint& point) const;

    // Puts the selected line on the clipboard, as its text.
    void CopySelected() const;

signals:
    // Defined by Qt's meta-object code, with parameters of its own names.
    void Appended(int index);  // NOLINT(readability-inconsistent-declaration-parameter-name)

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateScrollBars();
    void MeasureCharactersOnce();
    qreal WidthOf(std::string_view bytes) const;
    void DrawRow(QPainter& painter, int index) const;
    void FollowTheFontsHeight();
    // Tells assistive tools that the focus is on the selected line.
    void TellTheFocusedLine();

    LogLines lines_;
    // The drawn width of each byte's character, measured when the first line needs them.
    std::array<qreal, 256> advances_{};
    qreal widestAdvance_ = 0;
    ByteBoxes boxes_;
    bool measured_ = false;
    int storedItemHeight_ = 0;
    int itemHeight_;  // of a row: the stored item height, or the font's where that is more
    int widestLine_ = 0;
    int selected_ = -1;
};
