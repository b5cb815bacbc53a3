// SPDX-License-Identifier: MIT
#include "AccessibleEdit.h"

#include "TEdit.h"

#include <QAccessibleWidget>
#include <algorithm>

namespace {

// Gives assistive tools one view of a TEdit, passing each question and request on to the widget
// and keeping no copy of its text. Qt reaches the object through AccessibleEditOf, which
// InstallAccessibleEdits registers, and then asks interface_cast for the reading and editing
// sides. Offsets that tools pass for ranges and the caret go through Bounded first. All three
// edits end in replaceText, so its read-only check covers them together.
class AccessibleEdit : public QAccessibleWidget, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    explicit AccessibleEdit(TEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? Edit()->text() : QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = Edit()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter: each text interface is a separate base with its own address within the
        // object, and the void* result carries no type that would correct a wrong one.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text.
    QString text(int startOffset, int endOffset) const override
    {
        // Both ends are bounded before the length is taken. In "hello", offsets 1 and -1 become 1
        // and 5, so four characters, "ello", come back; 2 and 99 give "llo".
        const int start = Bounded(startOffset);
        return Edit()->text().mid(start, Bounded(endOffset) - start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QRect character = Edit()->CharacterRect(offset);
        return character.isEmpty() ? QRect() : QRect(Edit()->mapToGlobal(character.topLeft()), character.size());
    }
    int offsetAtPoint(const QPoint& point) const override { return Edit()->PositionAt(Edit()->mapFromGlobal(point)); }
    void scrollToSubstring(int startIndex, int) override { Edit()->ShowPosition(Bounded(startIndex)); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    // The caret and the one selection.
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(Bounded(position)); }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Edit()->hasSelectedText()) {
            *startOffset = Edit()->selectionStart();
            *endOffset = *startOffset + Edit()->selectionLength();
        }
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Edit()->setCursorPosition(Edit()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Edit()->setSelection(Bounded(startOffset), Bounded(endOffset) - Bounded(startOffset));
    }

    // Edits, as the user's own: undone as they are.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    // An empty range at the offset: nothing is replaced. With -1 both ends become the text's size,
    // so the text is appended.
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        // The field is read-only while a text is being sent, so a tool cannot change it then
        // either; the request is dropped without a sign.
        if (Edit()->isReadOnly())
            return;
        Edit()->setSelection(Bounded(startOffset), Bounded(endOffset) - Bounded(startOffset));
        Edit()->insert(text);
    }

private:
    TEdit* Edit() const { return static_cast<TEdit*>(widget()); }
    // An offset within the text; -1 (as tools pass it) is its end.
    int Bounded(int offset) const
    {
        const int size = characterCount();
        return offset < 0 ? size : std::min(offset, size);
    }
};

QAccessibleInterface* AccessibleEditOf(const QString&, QObject* object)
{
    // Qt offers objects of other classes here too; null leaves those to the other factories. An
    // interface returned from here belongs to Qt's accessibility cache.
    auto* edit = qobject_cast<TEdit*>(object);
    return edit ? new AccessibleEdit(edit) : nullptr;
}

}  // namespace

void InstallAccessibleEdits()
{
    // A static local is initialised on the first call only, which keeps the factory from being
    // installed twice. The comma gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(AccessibleEditOf), true);
    (void)installed;
}
