// SPDX-License-Identifier: MIT
// A one-line entry field.
//
// A pasted file of a few megabytes is an ordinary text to send, so the field's work for a
// key, a paint or a blink of its caret must not grow with its text: it keeps the text as
// one string changed in place (EntryText), lays out and draws only the part in view
// (TextSlice), and finds word and character moves by looking next to the caret
// (CaretMoves), and offers its selection as the X selection without a copy of it
// (SelectionOffer). For everything else it behaves as Qt's line edit does: the same keys
// (EntryKeys), mouse, drags and drops, clipboard and X selection, undo and redo, input
// methods, context menu, text running right to left, and the text interface assistive
// tools read (AccessibleEdit).
#pragma once

#include "AnsiText.h"
#include "EntryKeys.h"
#include "EntryText.h"
#include "Events.h"
#include "ProgressStrip.h"
#include "TextSlice.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QStyleOptionFrame;
class SelectionOffer;

class TEdit : public QWidget {
    Q_OBJECT

public:
    explicit TEdit(QWidget* parent = nullptr);
    ~TEdit() override;

    AnsiString Text() const;
    void SetText(const AnsiString& text);
    void SetFocus();
    // A read-only field keeps its text and its focus; typing and pasting change nothing.
    void SetReadOnly(bool readOnly);

    // Shows how far a task on the field's text is: a strip along the field's bottom edge
    // fills from the left, and assistive tools read the description ("sent 37 %").
    void ShowProgress(int percent, const AnsiString& description);
    void HideProgress();

    // A key released in the field, with its virtual-key code: once per real release (a key
    // held down repeats presses, not releases), and only when it was pressed in the field
    // too, so the release of a key that closed a message box does not act here again, even
    // when it was held down and its repeats came here.
    TKeyEvent OnKeyUp;

    // The field as Qt's line edit offers it, by the same names.
    QString text() const { return text_.Text(); }
    void setText(const QString& text);
    bool isReadOnly() const { return readOnly_; }
    int cursorPosition() const { return text_.Caret(); }
    void setCursorPosition(int position);
    bool hasSelectedText() const { return text_.HasSelection(); }
    QString selectedText() const { return text_.SelectedText(); }
    int selectionStart() const { return text_.HasSelection() ? text_.SelectionStart() : -1; }
    int selectionLength() const { return text_.SelectionEnd() - text_.SelectionStart(); }
    void setSelection(int start, int length);
    void selectAll();
    void clear();
    void insert(const QString& text);
    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    bool isUndoAvailable() const { return text_.CanUndo(); }
    bool isRedoAvailable() const { return text_.CanRedo(); }

    // Where a character is drawn, in the field's coordinates (empty when out of view), and
    // the character at a point: for assistive tools.
    QRect CharacterRect(int position) const;
    int PositionAt(const QPoint& point) const;
    // Scrolls the view so that a position is in it.
    void ShowPosition(int position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The keys of a line edit; false for a key the field does not take (Enter, Escape...).
    bool EditByKey(QKeyEvent* event);
    void Act(EntryAction action);
    void MoveCaret(int position, bool keepAnchor);
    void Replace(int start, int end, const QString& text, EntryText::Kind kind);
    void DeleteSelection();
    void PasteFrom(QClipboard::Mode mode);
    // The selection offered as the X selection, as Qt's line edit offers it: as the keys or
    // the mouse select. The offer reads the field when asked (SelectionOffer); the field gives
    // it up when an edit changes the text offered, rather than keep a copy of it.
    void OfferSelection();
    void FollowEdits(const std::vector<EntryText::Edit>& edits);
    void WithdrawSelection();
    void DragSelection();
    // An input method's text being composed, at a click or as the focus goes: the input method
    // is asked to commit it, and what it did not commit is no longer shown.
    void CommitPreedit();
    void DropPreedit();
    // The text replaced by the program (a new text, an undo): what an input method was
    // composing belongs to the text that went.
    void ResetInputMethod();
    // After the text, the caret or the selection changed: the view follows the caret, and
    // assistive tools are told what changed. `before` is the selection before, as
    // SelectionRange() gives it.
    void AfterChange(const std::vector<EntryText::Edit>& edits, std::pair<int, int> before);
    // The selection's start and end, or -1 and -1 with nothing selected.
    std::pair<int, int> SelectionRange() const;

    void initStyleOption(QStyleOptionFrame* option) const;
    void TakeLineEditDefaults();
    QRect LineRect() const;
    int TextTop() const;
    // Which way the text runs, from its first character that has a direction, as Qt's line
    // edit has it.
    Qt::LayoutDirection TextDirection() const;
    // The slice in view, laid out when first asked for after a change, and the x it is
    // drawn from: at the field's left in a text that runs left to right, else at its right.
    const TextSlice& Slice() const;
    int SliceX() const;
    void ForgetSlice() { slice_.reset(); }
    // How far from the edge the text starts at a position is drawn, for scrolling.
    qreal FromStartEdge(int layoutPosition) const;
    void ScrollToCaret();
    QRect CaretRect() const;
    void RestartBlink();

    EntryText text_;
    QString preedit_;
    int preeditCaret_ = 0;
    int firstInView_ = 0;
    mutable std::optional<TextSlice> slice_;
    mutable std::optional<Qt::LayoutDirection> direction_;
    bool readOnly_ = false;
    bool caretShown_ = false;
    QBasicTimer blink_;
    bool selectingByMouse_ = false;
    std::optional<QPoint> dragFrom_;  // pressed on the selection: a drag may start there
    std::optional<std::pair<int, int>> dragged_;  // the range being dragged out of the field
    bool dropCaretShown_ = false;     // a drag over the field shows where it would drop
    int caretTold_ = -1;              // the caret as assistive tools were last told it
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickAt_;
    std::set<int> keysPressedHere_;
    std::set<quint32> heldOnArrival_;  // native scan codes of the keys down as the focus came
    QPointer<SelectionOffer> offered_;  // the X selection while it is the field's (Qt deletes it after)
    ProgressStrip* progress_;
};
