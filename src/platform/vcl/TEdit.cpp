// SPDX-License-Identifier: MIT
#include "TEdit.h"

#include "AccessibleEdit.h"
#include "CaretMoves.h"
#include "KeyRepeat.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Between the frame's inside and the text, as Qt's line edit has them.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;
// How much text an input method sees either side of the caret: enough for it to compose
// and correct words, never the whole text.
constexpr int kSurroundingText = 256;

// The keys that edit a field, which the window's shortcuts must not take from it.
const QKeySequence::StandardKey kEditingKeys[] = {
    QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll, QKeySequence::Copy,
    QKeySequence::Paste, QKeySequence::Cut, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock, QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar, QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar,
    QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
    QKeySequence::Delete, QKeySequence::Backspace,
};

bool IsEditingKey(QKeyEvent* event)
{
    return std::any_of(std::begin(kEditingKeys), std::end(kEditingKeys),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

// A key that types its text: a printable character, not a Ctrl shortcut (AltGr, which
// some systems send as Ctrl+Alt, types).
bool TypesText(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers == Qt::ControlModifier)
        return false;
    const QChar first = text.front();
    return first.isPrint() || first.category() == QChar::Other_PrivateUse || first.category() == QChar::Other_Format;
}

void Notify(QAccessibleEvent&& event)
{
    QAccessible::updateAccessibility(&event);
}

}  // namespace

TEdit::TEdit(QWidget* parent) : QWidget(parent), progress_(new ProgressStrip(this))
{
    InstallAccessibleEdits();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_Hover);
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setCursor(Qt::IBeamCursor);
    // A key held down is one key: its release comes once, when it is let go.
    UseOneReleaseAHeldKey();
}

AnsiString TEdit::Text() const
{
    return ToAnsi(text_.Text());
}

void TEdit::SetText(const AnsiString& text)
{
    setText(FromAnsi(text));
}

void TEdit::setText(const QString& text)
{
    const QString old = text_.Text();
    text_.Reset(text);
    preedit_.clear();
    AfterEdits({{0, old, text}});
}

void TEdit::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void TEdit::SetReadOnly(bool readOnly)
{
    if (readOnly == readOnly_)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    RestartBlink();
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.readOnly = true;
        Notify(QAccessibleStateChangeEvent(this, changed));
    }
}

void TEdit::ShowProgress(int percent, const AnsiString& description)
{
    if (progress_->isVisible() && progress_->Percent() == percent)
        return;  // asked at every hand-over: no event for nothing
    progress_->SetPercent(percent);
    progress_->show();
    setAccessibleDescription(FromAnsi(description));
}

void TEdit::HideProgress()
{
    progress_->hide();
    setAccessibleDescription(QString());
}

// Editing.

void TEdit::MoveCaret(int position, bool keepAnchor)
{
    const int oldCaret = text_.Caret(), oldAnchor = text_.Anchor();
    text_.MoveCaret(position, keepAnchor);
    AfterCaretMove(oldCaret, oldAnchor);
}

void TEdit::setCursorPosition(int position)
{
    MoveCaret(position, false);
}

void TEdit::setSelection(int start, int length)
{
    const int oldCaret = text_.Caret(), oldAnchor = text_.Anchor();
    text_.Select(start, start + length);
    AfterCaretMove(oldCaret, oldAnchor);
}

void TEdit::selectAll()
{
    setSelection(0, text_.Size());
}

void TEdit::Replace(int start, int end, const QString& text, bool ownUndoStep)
{
    if (ownUndoStep)
        text_.EndStep();
    const EntryText::Edit edit = text_.Replace(start, end, text);
    if (ownUndoStep)
        text_.EndStep();
    AfterEdits({edit});
}

void TEdit::DeleteSelection()
{
    // A new undo step, which what is typed next joins.
    text_.EndStep();
    Replace(text_.SelectionStart(), text_.SelectionEnd(), {}, false);
}

void TEdit::insert(const QString& text)
{
    if (text_.HasSelection())
        text_.EndStep();
    Replace(text_.SelectionStart(), text_.SelectionEnd(), text, false);
}

void TEdit::clear()
{
    Replace(0, text_.Size(), {}, true);
}

void TEdit::cut()
{
    if (!text_.HasSelection() || readOnly_)
        return;
    copy();
    DeleteSelection();
}

void TEdit::copy() const
{
    CopyTo(QClipboard::Clipboard);
}

void TEdit::paste()
{
    PasteFrom(QClipboard::Clipboard);
}

void TEdit::CopyTo(QClipboard::Mode mode) const
{
    if (text_.HasSelection())
        QGuiApplication::clipboard()->setText(text_.SelectedText(), mode);
}

void TEdit::PasteFrom(QClipboard::Mode mode)
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if (pasted.isEmpty() && !text_.HasSelection())
        return;
    Replace(text_.SelectionStart(), text_.SelectionEnd(), pasted, true);
}

void TEdit::undo()
{
    if (!readOnly_) {
        preedit_.clear();
        AfterEdits(text_.Undo());
    }
}

void TEdit::redo()
{
    if (!readOnly_) {
        preedit_.clear();
        AfterEdits(text_.Redo());
    }
}

void TEdit::AfterEdits(const std::vector<EntryText::Edit>& edits)
{
    ForgetSlice();
    ScrollToCaret();
    RestartBlink();
    update();
    updateMicroFocus();
    if (!QAccessible::isActive())
        return;
    // Each event carries the edit, never the whole text.
    for (const EntryText::Edit& edit : edits) {
        if (!edit.removed.isEmpty() && !edit.inserted.isEmpty())
            Notify(QAccessibleTextUpdateEvent(this, edit.position, edit.removed, edit.inserted));
        else if (!edit.inserted.isEmpty())
            Notify(QAccessibleTextInsertEvent(this, edit.position, edit.inserted));
        else if (!edit.removed.isEmpty())
            Notify(QAccessibleTextRemoveEvent(this, edit.position, edit.removed));
    }
    Notify(QAccessibleTextCursorEvent(this, text_.Caret()));
}

void TEdit::AfterCaretMove(int oldCaret, int oldAnchor)
{
    if (text_.Caret() == oldCaret && text_.Anchor() == oldAnchor)
        return;
    ScrollToCaret();
    RestartBlink();
    update();
    updateMicroFocus();
    if (!QAccessible::isActive())
        return;
    if (text_.Caret() != oldCaret)
        Notify(QAccessibleTextCursorEvent(this, text_.Caret()));
    if (text_.HasSelection() || oldCaret != oldAnchor)
        Notify(QAccessibleTextSelectionEvent(this, text_.SelectionStart(), text_.SelectionEnd()));
}

// Keys.

bool TEdit::EditByKey(QKeyEvent* event)
{
    const QString& text = text_.Text();
    const int caret = text_.Caret();
    auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    if (is(QKeySequence::Undo))
        undo();
    else if (is(QKeySequence::Redo))
        redo();
    else if (is(QKeySequence::SelectAll))
        selectAll();
    else if (is(QKeySequence::Copy))
        copy();
    else if (is(QKeySequence::Paste))
        paste();
    else if (is(QKeySequence::Cut))
        cut();
    else if (is(QKeySequence::DeleteEndOfLine)) {
        if (!readOnly_) {
            setSelection(caret, text_.Size() - caret);
            copy();
            DeleteSelection();
        }
    } else if (is(QKeySequence::DeleteCompleteLine)) {
        if (!readOnly_) {
            selectAll();
            copy();
            DeleteSelection();
        }
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::MoveToStartOfBlock))
        MoveCaret(0, false);
    else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::MoveToEndOfBlock))
        MoveCaret(text_.Size(), false);
    else if (is(QKeySequence::SelectStartOfLine) || is(QKeySequence::SelectStartOfBlock))
        MoveCaret(0, true);
    else if (is(QKeySequence::SelectEndOfLine) || is(QKeySequence::SelectEndOfBlock))
        MoveCaret(text_.Size(), true);
    // An arrow drops the selection and moves from the caret, as on Windows.
    else if (is(QKeySequence::MoveToNextChar))
        MoveCaret(NextCharacter(text, caret), false);
    else if (is(QKeySequence::MoveToPreviousChar))
        MoveCaret(PreviousCharacter(text, caret), false);
    else if (is(QKeySequence::SelectNextChar))
        MoveCaret(NextCharacter(text, caret), true);
    else if (is(QKeySequence::SelectPreviousChar))
        MoveCaret(PreviousCharacter(text, caret), true);
    else if (is(QKeySequence::MoveToNextWord))
        MoveCaret(NextWord(text, caret), false);
    else if (is(QKeySequence::MoveToPreviousWord))
        MoveCaret(PreviousWord(text, caret), false);
    else if (is(QKeySequence::SelectNextWord))
        MoveCaret(NextWord(text, caret), true);
    else if (is(QKeySequence::SelectPreviousWord))
        MoveCaret(PreviousWord(text, caret), true);
    else if (is(QKeySequence::DeleteStartOfWord)) {
        if (!readOnly_) {
            MoveCaret(PreviousWord(text, caret), true);
            DeleteSelection();
        }
    } else if (is(QKeySequence::DeleteEndOfWord)) {
        if (!readOnly_) {
            MoveCaret(NextWord(text, caret), true);
            DeleteSelection();
        }
    } else if (is(QKeySequence::Delete)) {
        if (!readOnly_ && text_.HasSelection())
            DeleteSelection();
        else if (!readOnly_)
            Replace(caret, NextCharacter(text, caret), {}, false);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (!readOnly_ && text_.HasSelection()) {
            DeleteSelection();
        } else if (!readOnly_ && caret > 0) {
            // One character, or both halves of a surrogate pair; the marks before it stay.
            const bool pair = caret > 1 && text[caret - 1].isLowSurrogate() && text[caret - 2].isHighSurrogate();
            Replace(caret - (pair ? 2 : 1), caret, {}, false);
        }
    } else if (!readOnly_ && TypesText(event))
        insert(event->text());
    else
        return false;
    return true;
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    // A key already down as the focus came was pressed elsewhere: held down since it closed
    // a message box, its repeats reach the field once the window has the focus back.
    if (!event->isAutoRepeat() && heldOnArrival_.count(event->nativeScanCode()) == 0)
        keysPressedHere_.insert(event->key());
    const int oldStart = text_.SelectionStart(), oldEnd = text_.SelectionEnd();
    if (!EditByKey(event)) {
        event->ignore();  // Enter, Escape and the like are the window's
        return;
    }
    event->accept();
    const bool selectionChanged = text_.SelectionStart() != oldStart || text_.SelectionEnd() != oldEnd;
    if (selectionChanged && QGuiApplication::clipboard()->supportsSelection())
        CopyTo(QClipboard::Selection);
}

void TEdit::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        heldOnArrival_.erase(event->nativeScanCode());
    if (event->isAutoRepeat() || keysPressedHere_.erase(event->key()) == 0)
        return;
    WORD key = VirtualKeyOf(event->key());
    if (OnKeyUp && key != 0)
        OnKeyUp(this, key, event->modifiers());
}

bool TEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEditingKey(key) || TypesText(key)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Input methods: the text being composed is shown at the caret until it is committed.

void TEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (readOnly_) {
        event->ignore();
        return;
    }
    const bool gettingInput = !event->commitString().isEmpty() || event->preeditString() != preedit_ ||
                              event->replacementLength() > 0;
    if (gettingInput && text_.HasSelection())
        DeleteSelection();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        const int start = std::clamp(text_.Caret() + event->replacementStart(), 0, text_.Size());
        Replace(start, start + event->replacementLength(), event->commitString(), false);
    }
    preedit_ = event->preeditString();
    preeditCaret_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCaret_ = std::clamp(attribute.start, 0, static_cast<int>(preedit_.size()));
        else if (attribute.type == QInputMethodEvent::Selection)
            setSelection(attribute.start, attribute.length);
    }
    ForgetSlice();
    ScrollToCaret();
    update();
    updateMicroFocus();
}

QVariant TEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int caret = text_.Caret();
    const int from = std::max(0, caret - kSurroundingText);
    const int to = std::min(text_.Size(), caret + kSurroundingText);
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled() && !readOnly_;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImReadOnly:
        return readOnly_;
    // The text near the caret, with positions in it.
    case Qt::ImSurroundingText:
        return text_.Text().mid(from, to - from);
    case Qt::ImCursorPosition:
        return caret - from;
    case Qt::ImAnchorPosition:
        return std::clamp(text_.Anchor(), from, to) - from;
    case Qt::ImCurrentSelection: {
        const int start = std::max(from, text_.SelectionStart()), end = std::min(to, text_.SelectionEnd());
        return text_.Text().mid(start, std::max(0, end - start));
    }
    case Qt::ImTextBeforeCursor:
        return text_.Text().mid(from, caret - from);
    case Qt::ImTextAfterCursor:
        return text_.Text().mid(caret, to - caret);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// The mouse.

void TEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton)
        return;  // pastes the X selection as it is let go
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    // A third click soon after a double click, at the same place, selects the whole text.
    if (sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (at - doubleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
        sinceDoubleClick_.invalidate();
        selectAll();
        return;
    }
    selectingByMouse_ = true;
    MoveCaret(PositionAt(at), event->modifiers() & Qt::ShiftModifier);
}

void TEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (selectingByMouse_ && (event->buttons() & Qt::LeftButton))
        MoveCaret(PositionAt(event->position().toPoint()), true);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    const bool xSelection = QGuiApplication::clipboard()->supportsSelection();
    if (event->button() == Qt::LeftButton) {
        selectingByMouse_ = false;
        if (xSelection)
            CopyTo(QClipboard::Selection);
    } else if (event->button() == Qt::MiddleButton && xSelection && !readOnly_ && rect().contains(event->position().toPoint())) {
        MoveCaret(PositionAt(event->position().toPoint()), false);
        PasteFrom(QClipboard::Selection);
    }
}

void TEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    doubleClickAt_ = event->position().toPoint();
    sinceDoubleClick_.start();
    int start = 0, end = 0;
    WordAt(text_.Text(), PositionAt(doubleClickAt_), &start, &end);
    setSelection(start, end - start);
    if (QGuiApplication::clipboard()->supportsSelection())
        CopyTo(QClipboard::Selection);
}

void TEdit::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const char* caption, QKeySequence::StandardKey key, bool enabled, std::function<void()> action) {
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* item = menu->addAction(QString::fromLatin1(caption) + (shortcut.isEmpty() ? QString() : u'\t' + shortcut));
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    const bool selected = text_.HasSelection();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add("&Zpet", QKeySequence::Undo, !readOnly_ && text_.CanUndo(), [this] { undo(); });
    add("Z&novu", QKeySequence::Redo, !readOnly_ && text_.CanRedo(), [this] { redo(); });
    menu->addSeparator();
    add("&Vyjmout", QKeySequence::Cut, !readOnly_ && selected, [this] { cut(); });
    add("&Kopirovat", QKeySequence::Copy, selected, [this] { copy(); });
    add("V&lozit", QKeySequence::Paste, !readOnly_ && clipboard && clipboard->hasText(), [this] { paste(); });
    add("&Smazat", QKeySequence::UnknownKey, !readOnly_ && selected, [this] { DeleteSelection(); });
    menu->addSeparator();
    add("Vybrat &vse", QKeySequence::SelectAll, text_.Size() > 0 && selectionLength() < text_.Size(), [this] { selectAll(); });
    menu->popup(event->globalPos());
}

// Focus, size, style.

void TEdit::focusInEvent(QFocusEvent* event)
{
    heldOnArrival_ = KeysHeldDown();
    // Reached by Tab, the field's text is selected, ready to be typed over.
    const Qt::FocusReason reason = event->reason();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) &&
        !text_.HasSelection())
        selectAll();
    RestartBlink();
    update();
    QWidget::focusInEvent(event);
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    // A key released elsewhere was not released here.
    keysPressedHere_.clear();
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        MoveCaret(text_.Caret(), false);
    RestartBlink();
    update();
    QWidget::focusOutEvent(event);
}

void TEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    progress_->FitToField();
    ForgetSlice();
    ScrollToCaret();
}

void TEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ForgetSlice();
        ScrollToCaret();
        updateGeometry();
        progress_->FitToField();
    }
    QWidget::changeEvent(event);
}

QSize TEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int height = std::max(metrics.height(), std::max(14, iconSize - 2)) + 2 * kVerticalMargin;
    const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize TEdit::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int height = metrics.height() + std::max(2 * kVerticalMargin, metrics.leading());
    const int width = metrics.maxWidth() + 2 * kHorizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

void TEdit::initStyleOption(QStyleOptionFrame* option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    if (readOnly_)
        option->state |= QStyle::State_ReadOnly;
    option->features = QStyleOptionFrame::None;
}

// The view: the slice of the text in it, the caret.

QRect TEdit::LineRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.adjusted(kHorizontalMargin, kVerticalMargin, -kHorizontalMargin, -kVerticalMargin);
}

int TEdit::TextTop() const
{
    const QRect line = LineRect();
    return line.y() + (line.height() - fontMetrics().height() + 1) / 2;
}

const TextSlice& TEdit::Slice() const
{
    if (!slice_)
        slice_.emplace(text_.Text(), firstInView_, std::max(1, LineRect().width()), font(), text_.Caret(), preedit_);
    return *slice_;
}

void TEdit::ScrollToCaret()
{
    const int width = LineRect().width() - style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    if (width <= 0)
        return;
    const QString& text = text_.Text();
    const int caret = text_.Caret();
    int first = std::min(firstInView_, text_.Size());
    if (caret < first) {
        first = caret;
    } else {
        const TextSlice& slice = Slice();
        const qreal caretX = slice.Layout().lineAt(0).cursorToX(slice.LayoutPosition(caret) + preeditCaret_ * !preedit_.isEmpty());
        if (caret > slice.End() || caretX > width)
            first = FirstFitting(text, caret, width, font());
        else if (first > 0 && slice.End() == text_.Size() && slice.Width() < width)
            first = FirstFitting(text, text_.Size(), width, font());  // no empty space after the end
    }
    if (first != firstInView_ || (slice_ && slice_->Start() != first)) {
        firstInView_ = first;
        ForgetSlice();
    }
}

void TEdit::ShowPosition(int position)
{
    const int oldFirst = firstInView_;
    if (position < firstInView_)
        firstInView_ = position;
    else if (position > Slice().End() || Slice().XOf(position) > LineRect().width())
        firstInView_ = FirstFitting(text_.Text(), position, LineRect().width(), font());
    if (firstInView_ != oldFirst) {
        ForgetSlice();
        update();
    }
}

QRect TEdit::CaretRect() const
{
    const TextSlice& slice = Slice();
    const int inLayout = slice.LayoutPosition(text_.Caret()) + (preedit_.isEmpty() ? 0 : preeditCaret_);
    const int x = LineRect().x() + static_cast<int>(std::floor(slice.Layout().lineAt(0).cursorToX(inLayout)));
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    return QRect(x - 4, TextTop(), width + 8, fontMetrics().height() + 1);
}

QRect TEdit::CharacterRect(int position) const
{
    const TextSlice& slice = Slice();
    if (position < slice.Start() || position >= slice.End())
        return {};
    const QRect line = LineRect();
    const int left = line.x() + static_cast<int>(std::floor(slice.XOf(position)));
    const int right = line.x() + static_cast<int>(std::ceil(slice.XOf(NextCharacter(text_.Text(), position))));
    return QRect(left, TextTop(), std::max(1, right - left), fontMetrics().height()).intersected(line);
}

int TEdit::PositionAt(const QPoint& point) const
{
    const TextSlice& slice = Slice();
    const int x = point.x() - LineRect().x();
    if (x < 0)
        return PreviousCharacter(text_.Text(), slice.Start());  // scrolls back as the mouse drags past the edge
    return slice.PositionAt(x);
}

void TEdit::RestartBlink()
{
    caretShown_ = hasFocus() && !readOnly_;
    const int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (caretShown_ && interval > 0)
        blink_.start(interval, this);
    else
        blink_.stop();
}

void TEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != blink_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    update(CaretRect());  // a blink repaints the caret's few pixels, not the text
}

void TEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    const QRect line = LineRect();
    painter.setClipRect(line);
    const TextSlice& slice = Slice();
    const QPointF origin(line.x(), TextTop());
    QList<QTextLayout::FormatRange> formats;
    const int selectedFrom = std::max(text_.SelectionStart(), slice.Start());
    const int selectedTo = std::min(text_.SelectionEnd(), slice.End());
    if (selectedFrom < selectedTo && preedit_.isEmpty()) {
        QTextLayout::FormatRange selected;
        selected.start = slice.LayoutPosition(selectedFrom);
        selected.length = slice.LayoutPosition(selectedTo) - selected.start;
        selected.format.setBackground(palette().brush(QPalette::Highlight));
        selected.format.setForeground(palette().brush(QPalette::HighlightedText));
        formats.append(selected);
    }
    if (!preedit_.isEmpty()) {
        QTextLayout::FormatRange composed;
        composed.start = slice.LayoutPosition(text_.Caret());
        composed.length = static_cast<int>(preedit_.size());
        composed.format.setFontUnderline(true);
        formats.append(composed);
    }
    painter.setPen(palette().color(QPalette::Text));
    slice.Layout().draw(&painter, origin, formats, QRectF(line));
    if (caretShown_ && hasFocus() && !readOnly_) {
        const int inLayout = slice.LayoutPosition(text_.Caret()) + (preedit_.isEmpty() ? 0 : preeditCaret_);
        slice.Layout().drawCursor(&painter, origin, inLayout, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    }
}

// Qt's meta-object code for TEdit, compiled with this file (see CMakeLists.txt)
#include "moc_TEdit.cpp"
