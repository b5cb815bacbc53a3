// SPDX-License-Identifier: MIT
// A window built from its stored layout (see FormReader.h for how a layout is read).
#pragma once

#include "FormReader.h"

#include <QWidget>
#include <utility>
#include <vector>

class TListBox;

class TForm : public QWidget {
public:
    explicit TForm(QWidget* parent = nullptr);

    // The frame the layout's outer size was designed with: a sizing border of 4 pixels and
    // a small caption of 16. What remains is the client area the controls were placed in.
    static constexpr QSize kDesignFrame{8, 24};

    // The client size the controls' positions and anchors refer to, after scaling.
    QSize DesignClientSize() const { return designClient_; }

    // The window is closing, by its close button or the system's close command.
    TNotifyEvent OnClose;

protected:
    // Reads the layout (a Qt resource path or file) and builds the form from it.
    void LoadLayout(const QString& path, const PublishedNames& published);

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Placement : ControlPlacement {
        QRect stored;       // as the layout has it, before scaling
        int rightGap = 0;   // to the client's right edge, for right anchors
        int bottomGap = 0;  // to the client's bottom edge, for bottom anchors
    };

    // Scales what was read, places the controls, orders their tabs, sizes the window.
    void FinishLayout(const FormLayout& layout);
    // Scales the layout to the tallest text of the window and its controls, when that is
    // not the height it is scaled to: a style sheet or a desktop font can give a control a
    // font other than the window's.
    void FitToTheFonts();
    void ScaleTo(int textHeight);
    void ApplyAnchors(const QSize& client);
    // Once the window system reports the frame, the client area is what the outer size
    // leaves.
    void FitOuterSizeToFrame();
    // Sizes the window's client area from the layout, unless the window already has a size
    // given by another (the program before showing it, the window system as it showed or
    // maximised it, the user): that size it keeps, and the controls fill it by their anchors.
    void AskForSize(const QSize& client);

    std::vector<Placement> placements_;
    std::vector<std::pair<TListBox*, int>> storedItemHeights_;
    QSize storedOuter_;
    int layoutTextHeight_ = 0;  // of the layout's own font
    int textHeight_ = 0;        // that the layout is scaled to
    QSize designOuter_;
    QSize designClient_;
    QPoint designPosition_;
    bool outerFitted_ = false;
    QSize askedClient_;       // the size the form last gave itself
    bool sizeGiven_ = false;  // a resize came that the form did not ask for
    bool focusedAtFirstShow_ = false;
};
