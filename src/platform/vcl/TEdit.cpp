// SPDX-License-Identifier: MIT
#include "TEdit.h"

#include "AccessibleEdit.h"
#include "CaretMoves.h"
#include "KeyRepeat.h"
#include "SelectionOffer.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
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
// How far into the text its direction is looked for: a key must not cost more with a long
// text that has no letters (a pasted column of figures).
constexpr int kDirectionReach = 4096;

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
    setAcceptDrops(true);
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setCursor(Qt::IBeamCursor);
    // A key held down is one key: its release comes once, when it is let go.
    UseOneReleaseAHeldKey();
}

TEdit::~TEdit()
{
    WithdrawSelection();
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
    const std::pair<int, int> before = SelectionRange();
    const QString old = text_.Text();
    ResetInputMethod();
    text_.Reset(text);
    EntryText::Edit replaced;
    replaced.removed = old;
    replaced.inserted = text;
    AfterChange({replaced}, before);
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

std::pair<int, int> TEdit::SelectionRange() const
{
    return text_.HasSelection() ? std::pair(text_.SelectionStart(), text_.SelectionEnd()) : std::pair(-1, -1);
}

void TEdit::MoveCaret(int position, bool keepAnchor)
{
    const int oldCaret = text_.Caret(), oldAnchor = text_.Anchor();
    const std::pair<int, int> before = SelectionRange();
    text_.MoveCaret(position, keepAnchor);
    if (text_.Caret() != oldCaret || text_.Anchor() != oldAnchor)
        AfterChange({}, before);
}

void TEdit::setCursorPosition(int position)
{
    MoveCaret(position, false);
}

void TEdit::setSelection(int start, int length)
{
    const int oldCaret = text_.Caret(), oldAnchor = text_.Anchor();
    const std::pair<int, int> before = SelectionRange();
    text_.Select(start, start + length);
    if (text_.Caret() != oldCaret || text_.Anchor() != oldAnchor)
        AfterChange({}, before);
}

void TEdit::selectAll()
{
    setSelection(0, text_.Size());
}

void TEdit::Replace(int start, int end, const QString& text, EntryText::Kind kind)
{
    const std::pair<int, int> before = SelectionRange();
    const EntryText::Edit edit = text_.Replace(start, end, text, kind);
    AfterChange({edit}, before);
}

void TEdit::DeleteSelection()
{
    // A new undo step, which what is typed next joins.
    text_.EndStep();
    Replace(text_.SelectionStart(), text_.SelectionEnd(), {}, EntryText::Kind::Selection);
}

void TEdit::insert(const QString& text)
{
    if (text_.HasSelection())
        text_.EndStep();
    Replace(text_.SelectionStart(), text_.SelectionEnd(), text,
            text.isEmpty() ? EntryText::Kind::Selection : EntryText::Kind::Typing);
}

void TEdit::clear()
{
    text_.EndStep();
    Replace(0, text_.Size(), {}, EntryText::Kind::Selection);
    text_.EndStep();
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
    if (text_.HasSelection())
        QGuiApplication::clipboard()->setText(text_.SelectedText(), QClipboard::Clipboard);
}

void TEdit::paste()
{
    PasteFrom(QClipboard::Clipboard);
}

void TEdit::OfferSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!text_.HasSelection() || !clipboard->supportsSelection())
        return;
    offered_ = new SelectionOffer(this, text_.SelectionStart(), text_.SelectionEnd());
    clipboard->setMimeData(offered_, QClipboard::Selection);
}

void TEdit::FollowEdits(const std::vector<EntryText::Edit>& edits)
{
    for (const EntryText::Edit& edit : edits) {
        if (!offered_)
            return;
        if (!offered_->Follow(edit.position, edit.RemovedSize(), static_cast<int>(edit.Inserted().size())))
            WithdrawSelection();
    }
}

void TEdit::WithdrawSelection()
{
    // Only while it is still the field's: another program's selection, or another
    // control's, is left as it is.
    if (offered_)
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
}

void TEdit::PasteFrom(QClipboard::Mode mode)
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if (pasted.isEmpty() && !text_.HasSelection())
        return;
    // A paste is an undo step of its own.
    text_.EndStep();
    insert(pasted);
    text_.EndStep();
}

void TEdit::undo()
{
    if (readOnly_)
        return;
    const std::pair<int, int> before = SelectionRange();
    ResetInputMethod();
    AfterChange(text_.Undo(), before);
}

void TEdit::redo()
{
    if (readOnly_)
        return;
    const std::pair<int, int> before = SelectionRange();
    ResetInputMethod();
    AfterChange(text_.Redo(), before);
}

void TEdit::AfterChange(const std::vector<EntryText::Edit>& edits, std::pair<int, int> before)
{
    if (!edits.empty()) {
        direction_.reset();
        ForgetSlice();
        FollowEdits(edits);
    }
    ScrollToCaret();
    RestartBlink();
    update();
    updateMicroFocus();
    // Told as Qt's line edit tells them: each edit (never the whole text), then the selection
    // if it changed, then the caret if it moved and nothing is selected.
    const int caret = text_.Caret();
    const bool caretMoved = caret != caretTold_;
    caretTold_ = caret;
    if (!QAccessible::isActive())
        return;
    for (const EntryText::Edit& edit : edits) {
        // A part of a whole text kept as it was is made a string of its own for them.
        const QString removed = edit.before.isNull() ? edit.removed : edit.Removed().toString();
        const QString inserted = edit.after.isNull() ? edit.inserted : edit.Inserted().toString();
        if (!removed.isEmpty() && !inserted.isEmpty())
            Notify(QAccessibleTextUpdateEvent(this, edit.position, removed, inserted));
        else if (!inserted.isEmpty())
            Notify(QAccessibleTextInsertEvent(this, edit.position, inserted));
        else if (!removed.isEmpty())
            Notify(QAccessibleTextRemoveEvent(this, edit.position, removed));
    }
    const std::pair<int, int> after = SelectionRange();
    if (after != before) {
        QAccessibleTextSelectionEvent selection(this, after.first, after.second);
        selection.setCursorPosition(caret);
        Notify(std::move(selection));
    }
    if (caretMoved && !text_.HasSelection())
        Notify(QAccessibleTextCursorEvent(this, caret));
}

// Keys.

bool TEdit::EditByKey(QKeyEvent* event)
{
    if (const EntryKey* key = EntryKeyOf(event)) {
        if (!(key->edits && readOnly_))
            Act(key->action);
        return true;
    }
    if (readOnly_ || !TypesText(event))
        return false;
    insert(event->text());
    return true;
}

void TEdit::Act(EntryAction action)
{
    const QString& text = text_.Text();
    const int caret = text_.Caret();
    // The arrows go the way they point on the screen.
    const bool leftToRight = TextDirection() == Qt::LeftToRight;
    auto right = [&] { return leftToRight ? NextCharacter(text, caret) : PreviousCharacter(text, caret); };
    auto left = [&] { return leftToRight ? PreviousCharacter(text, caret) : NextCharacter(text, caret); };
    auto wordRight = [&] { return leftToRight ? NextWord(text, caret) : PreviousWord(text, caret); };
    auto wordLeft = [&] { return leftToRight ? PreviousWord(text, caret) : NextWord(text, caret); };
    switch (action) {
    case EntryAction::Undo: undo(); break;
    case EntryAction::Redo: redo(); break;
    case EntryAction::SelectAll: selectAll(); break;
    case EntryAction::Copy: copy(); break;
    case EntryAction::Paste: paste(); break;
    case EntryAction::PasteSelection: PasteFrom(QClipboard::Selection); break;
    case EntryAction::Cut: cut(); break;
    case EntryAction::DeleteToEnd:
        setSelection(caret, text_.Size() - caret);
        copy();
        DeleteSelection();
        break;
    case EntryAction::DeleteLine:
        selectAll();
        copy();
        DeleteSelection();
        break;
    case EntryAction::ToStart: MoveCaret(0, false); break;
    case EntryAction::ToEnd: MoveCaret(text_.Size(), false); break;
    case EntryAction::SelectToStart: MoveCaret(0, true); break;
    case EntryAction::SelectToEnd: MoveCaret(text_.Size(), true); break;
    // An arrow with a selection drops it, the caret going to its end or its start.
    case EntryAction::Right: MoveCaret(text_.HasSelection() ? text_.SelectionEnd() : right(), false); break;
    case EntryAction::Left: MoveCaret(text_.HasSelection() ? text_.SelectionStart() : left(), false); break;
    case EntryAction::SelectRight: MoveCaret(right(), true); break;
    case EntryAction::SelectLeft: MoveCaret(left(), true); break;
    case EntryAction::WordRight: MoveCaret(wordRight(), false); break;
    case EntryAction::WordLeft: MoveCaret(wordLeft(), false); break;
    case EntryAction::SelectWordRight: MoveCaret(wordRight(), true); break;
    case EntryAction::SelectWordLeft: MoveCaret(wordLeft(), true); break;
    case EntryAction::Delete:
        if (text_.HasSelection())
            DeleteSelection();
        else
            Replace(caret, NextCharacter(text, caret), {}, EntryText::Kind::Delete);
        break;
    case EntryAction::DeleteWordAfter:
    case EntryAction::DeleteWordBefore:
        if (!text_.HasSelection())
            MoveCaret(action == EntryAction::DeleteWordAfter ? NextWord(text, caret) : PreviousWord(text, caret), true);
        if (text_.HasSelection())
            DeleteSelection();
        break;
    case EntryAction::BackSpace:
        if (text_.HasSelection()) {
            DeleteSelection();
        } else if (caret > 0) {
            // One character, or both halves of a surrogate pair; the marks before it stay.
            const bool pair = caret > 1 && text[caret - 1].isLowSurrogate() && text[caret - 2].isHighSurrogate();
            Replace(caret - (pair ? 2 : 1), caret, {}, EntryText::Kind::BackSpace);
        }
        break;
    }
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    // A key already down as the focus came was pressed elsewhere: held down since it closed
    // a message box, its repeats reach the field once the window has the focus back.
    if (!event->isAutoRepeat() && !heldOnArrival_.contains(event->nativeScanCode()))
        keysPressedHere_.insert(event->key());
    const int oldStart = text_.SelectionStart(), oldEnd = text_.SelectionEnd();
    if (!EditByKey(event)) {
        event->ignore();  // Enter, Escape and the like are the window's
        return;
    }
    event->accept();
    const bool selectionChanged = text_.SelectionStart() != oldStart || text_.SelectionEnd() != oldEnd;
    if (selectionChanged)
        OfferSelection();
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
    if (event->type() == QEvent::Polish)
        TakeLineEditDefaults();
    // The field's keys are not the window's shortcuts: the keys the handler takes, those
    // that change the text while the field can be changed.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const EntryKey* entry = EntryKeyOf(key);
        if (entry ? !(entry->edits && readOnly_) : !readOnly_ && TypesText(key)) {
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
        Replace(start, start + event->replacementLength(), event->commitString(), EntryText::Kind::Typing);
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

void TEdit::CommitPreedit()
{
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit();  // its commit comes back as an event, at once
    DropPreedit();
}

void TEdit::DropPreedit()
{
    if (preedit_.isEmpty())
        return;
    preedit_.clear();
    preeditCaret_ = 0;
    ForgetSlice();
    ScrollToCaret();
    update();
    updateMicroFocus();
}

void TEdit::ResetInputMethod()
{
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
    preedit_.clear();
    preeditCaret_ = 0;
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
    // What an input method was composing is committed before the caret goes anywhere.
    CommitPreedit();
    const QPoint at = event->position().toPoint();
    // A third click soon after a double click, at the same place, selects the whole text;
    // dragged on from there, the selection follows the mouse from the text's start.
    if (sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
        (at - doubleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
        sinceDoubleClick_.invalidate();
        selectAll();
        selectingByMouse_ = true;
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // Pressed on the selection, it may be dragged away: the caret waits for that.
    if (!extend && text_.HasSelection()) {
        const int character = Slice().CharacterAt(at.x() - SliceX());
        if (character >= text_.SelectionStart() && character < text_.SelectionEnd()) {
            dragFrom_ = at;
            return;
        }
    }
    selectingByMouse_ = true;
    MoveCaret(PositionAt(at), extend);
}

void TEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (dragFrom_) {
        if ((at - *dragFrom_).manhattanLength() > QApplication::startDragDistance())
            DragSelection();
    } else if (selectingByMouse_) {
        MoveCaret(PositionAt(at), true);
    }
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    const bool xSelection = QGuiApplication::clipboard()->supportsSelection();
    if (event->button() == Qt::LeftButton && dragFrom_) {
        // Pressed on the selection and let go there: a click, as anywhere else.
        MoveCaret(PositionAt(*dragFrom_), false);
        dragFrom_.reset();
    } else if (event->button() == Qt::LeftButton) {
        selectingByMouse_ = false;
        OfferSelection();
    } else if (event->button() == Qt::MiddleButton && xSelection && !readOnly_ && rect().contains(event->position().toPoint())) {
        MoveCaret(PositionAt(event->position().toPoint()), false);
        PasteFrom(QClipboard::Selection);
    }
}

// The selection dragged out: a copy where it is dropped, the text staying here; dropped
// back into the field, it moves there (see dropEvent).
void TEdit::DragSelection()
{
    dragFrom_.reset();
    auto* mime = new QMimeData;
    mime->setText(text_.SelectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    dragged_ = {text_.SelectionStart(), text_.SelectionEnd()};
    drag->exec(Qt::CopyAction);
    dragged_.reset();
}

void TEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    CommitPreedit();
    doubleClickAt_ = event->position().toPoint();
    sinceDoubleClick_.start();
    int start = 0, end = 0;
    WordAt(text_.Text(), PositionAt(doubleClickAt_), &start, &end);
    setSelection(start, end - start);
    // Dragged on, the selection follows the mouse from the word's start.
    selectingByMouse_ = true;
    OfferSelection();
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

// Drops: text dragged over the field shows the caret where it would go, and goes there.

void TEdit::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void TEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (readOnly_ || !event->mimeData()->hasFormat(QStringLiteral("text/plain")))
        return;
    event->acceptProposedAction();
    MoveCaret(PositionAt(event->position().toPoint()), false);
    dropCaretShown_ = true;
    update();
}

void TEdit::dragLeaveEvent(QDragLeaveEvent*)
{
    if (dropCaretShown_) {
        dropCaretShown_ = false;
        update();
    }
}

void TEdit::dropEvent(QDropEvent* event)
{
    const QString dropped = event->mimeData()->text();
    if (dropped.isNull() || readOnly_) {
        event->ignore();
        update();
        return;
    }
    const int at = PositionAt(event->position().toPoint());
    dropCaretShown_ = false;
    event->acceptProposedAction();
    if (event->source() == this && dragged_) {
        // Dragged within the field: the text moves there, one undo step; dropped onto itself,
        // it stays as it was.
        const auto [start, end] = *dragged_;
        if (at >= start && at <= end) {
            setSelection(start, end - start);
            return;
        }
        const std::pair<int, int> before = SelectionRange();
        text_.Select(start, end);  // what an undo gives back: the drag took it from the field
        AfterChange(text_.Move(start, end, at), before);
        return;
    }
    MoveCaret(at, false);
    insert(dropped);
    // Dropped back into the field it came from, a copy, selected.
    if (event->source() == this)
        setSelection(at, static_cast<int>(dropped.size()));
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
    // The focus changing asked the input method to commit already, as it was still here.
    DropPreedit();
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
    if (event->type() == QEvent::StyleChange)
        TakeLineEditDefaults();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ForgetSlice();
        ScrollToCaret();
        updateGeometry();
        progress_->FitToField();
    }
    QWidget::changeEvent(event);
}

void TEdit::TakeLineEditDefaults()
{
    // Under a style sheet, a line edit's panel is filled with the palette's base colour
    // where no rule gives it a background: style sheets give that to Qt's line edit by its
    // class, which this is not. Taken back when no style sheet is left above the field.
    const QString defaults = QStringLiteral("-qt-background-role: base;");
    if (!styleSheet().isEmpty() && styleSheet() != defaults)
        return;  // the program's own
    bool styled = !qApp->styleSheet().isEmpty();
    for (const QWidget* above = parentWidget(); above && !styled; above = above->parentWidget())
        styled = !above->styleSheet().isEmpty();
    const QString wanted = styled ? defaults : QString();
    if (styleSheet() != wanted)
        setStyleSheet(wanted);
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

Qt::LayoutDirection TEdit::TextDirection() const
{
    if (!direction_)
        direction_ = QStringView(text_.Text()).left(kDirectionReach).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return *direction_;
}

const TextSlice& TEdit::Slice() const
{
    if (!slice_)
        slice_.emplace(text_.Text(), firstInView_, std::max(1, LineRect().width()), font(), TextDirection(), text_.Caret(),
                       preedit_);
    return *slice_;
}

int TEdit::SliceX() const
{
    const QRect line = LineRect();
    if (TextDirection() == Qt::LeftToRight)
        return line.x();
    // As Qt's line edit places it: its end two pixels in from the right edge, room for the caret.
    return line.x() + line.width() - qRound(Slice().Width()) - 2;
}

qreal TEdit::FromStartEdge(int layoutPosition) const
{
    const TextSlice& slice = Slice();
    return slice.FromStartEdge(slice.Layout().lineAt(0).cursorToX(layoutPosition));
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
        const qreal caretFromStart = FromStartEdge(slice.LayoutPosition(caret) + preeditCaret_ * !preedit_.isEmpty());
        if (caret > slice.End() || caretFromStart > width)
            first = FirstFitting(text, caret, width, font(), TextDirection());
        else if (first > 0 && slice.End() == text_.Size() && slice.Width() < width)
            first = FirstFitting(text, text_.Size(), width, font(), TextDirection());  // no empty space after the end
    }
    if (first != firstInView_ || (slice_ && slice_->Start() != first)) {
        firstInView_ = first;
        ForgetSlice();
    }
}

void TEdit::ShowPosition(int position)
{
    const int oldFirst = firstInView_;
    const int width = LineRect().width();
    if (position < firstInView_)
        firstInView_ = position;
    else if (position > Slice().End() || FromStartEdge(Slice().LayoutPosition(position)) > width)
        firstInView_ = FirstFitting(text_.Text(), position, width, font(), TextDirection());
    if (firstInView_ != oldFirst) {
        ForgetSlice();
        update();
    }
}

QRect TEdit::CaretRect() const
{
    const TextSlice& slice = Slice();
    const int inLayout = slice.LayoutPosition(text_.Caret()) + (preedit_.isEmpty() ? 0 : preeditCaret_);
    const int x = SliceX() + qRound(slice.Layout().lineAt(0).cursorToX(inLayout));
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    // As wide as Qt's line edit has it.
    return QRect(x - 5, TextTop(), width + 9, fontMetrics().height() + 1);
}

QRect TEdit::CharacterRect(int position) const
{
    const TextSlice& slice = Slice();
    if (position < slice.Start() || position >= slice.End())
        return {};
    const qreal start = slice.XOf(position), end = slice.XOf(NextCharacter(text_.Text(), position));
    const int left = SliceX() + static_cast<int>(std::floor(std::min(start, end)));
    const int right = SliceX() + static_cast<int>(std::ceil(std::max(start, end)));
    return QRect(left, TextTop(), std::max(1, right - left), fontMetrics().height()).intersected(LineRect());
}

int TEdit::PositionAt(const QPoint& point) const
{
    const TextSlice& slice = Slice();
    const QRect line = LineRect();
    // Past the edge the text starts at, a mouse dragging there scrolls back.
    if (TextDirection() == Qt::LeftToRight ? point.x() < line.left() : point.x() > line.right())
        return PreviousCharacter(text_.Text(), slice.Start());
    return slice.PositionAt(point.x() - SliceX());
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
    const QPointF origin(SliceX(), TextTop());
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
    if ((caretShown_ && hasFocus() && !readOnly_) || dropCaretShown_) {
        const int inLayout = slice.LayoutPosition(text_.Caret()) + (preedit_.isEmpty() ? 0 : preeditCaret_);
        slice.Layout().drawCursor(&painter, origin, inLayout, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    }
}

// Qt's meta-object code for TEdit, compiled with this file (see CMakeLists.txt)
#include "moc_TEdit.cpp"  // NOLINT(bugprone-suspicious-include)
