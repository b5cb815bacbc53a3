// SPDX-License-Identifier: MIT
// A thin strip along the bottom edge inside a field that fills from the left as a task on
// the field's text goes on.
//
// It is a part of its own, drawn over the field's inner margin, so that a step of the
// progress repaints these few pixels alone, not the field's text.
#pragma once

#include <QWidget>

class ProgressStrip : public QWidget {
public:
    explicit ProgressStrip(QWidget* field);

    // 0 to 100.
    void SetPercent(int percent);
    int Percent() const { return percent_; }

    // Along the bottom edge inside the field's frame.
    void FitToField();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};
