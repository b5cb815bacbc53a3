// A list of one-line entries.
#pragma once

#include "AnsiText.h"

#include <QListWidget>

class TListBox : public QListWidget {
public:
    explicit TListBox(QWidget* parent = nullptr);

    // Adds a line at the end. Its text is kept exactly; control characters in it are drawn
    // as visible symbols, so a line stays one line whatever it holds.
    void Append(const AnsiString& line);

    int Count() const { return count(); }
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int pixels);
    AnsiString Line(int index) const;

private:
    int itemHeight_;
};
