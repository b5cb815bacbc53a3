// A list of one-line entries: the conversation log.
//
// A long chat must not slow the window down, so the list keeps its lines in a plain
// vector and draws only the rows in view: appending costs the same at the millionth line
// as at the first (Qt's item views lay out every row again on each insert).
#pragma once

#include "AnsiText.h"

#include <QAbstractScrollArea>
#include <vector>

class TListBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);
    ~TListBox() override;

    // Adds a line at the end. Its text is kept exactly; control characters in it are drawn
    // as visible symbols, so a line stays one line whatever it holds.
    void Append(const AnsiString& line);

    int Count() const { return static_cast<int>(lines_.size()); }
    AnsiString Line(int index) const;
    QString Text(int index) const;

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int pixels);

    // The one selected line, or -1.
    int Selected() const { return selected_; }
    void Select(int index);
    // Where a line is drawn, in the viewport's coordinates, and which line is at a point.
    QRect LineRect(int index) const;
    int IndexAt(const QPoint& point) const;

signals:
    void Appended(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollBars();

    std::vector<QString> lines_;
    int itemHeight_;
    int widestLine_ = 0;
    int selected_ = -1;
};
