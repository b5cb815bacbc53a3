// SPDX-License-Identifier: MIT
#include "AccessibleList.h"

#include "TListBox.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <map>
#include <utility>

namespace {

// One line of a list, with its text. Made when an assistive tool asks for it, kept until
// the list goes.
class AccessibleLine : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    // Holds the list and a position, not the text. Each answer is looked up afresh, so when the
    // list's content shifts, the same object describes whichever line is now at that index.
    AccessibleLine(TListBox* list, int index) : list_(list), index_(index) {}

    // Goes false when the list is destroyed, which clears the QPointer, or when the list shrinks
    // to index_ lines or fewer.
    bool isValid() const override { return list_ && index_ < list_->Count(); }
    // A line is no QObject, so Qt cannot find or drop its interface through one. That is why
    // LineOf registers it by id and ForgetAccessibleLines deletes it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    // Qt caches the list's interface, so this yields the same object each time;
    // AccessibleList::indexOfChild relies on that when it compares pointers.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && list_ ? list_->SpokenText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QRect rect() const override
    {
        if (!list_)
            return {};
        // The row is in the viewport's coordinates, whereas tools expect the screen's, so the
        // corner is mapped and the size kept.
        const QRect row = list_->LineRect(index_);
        return QRect(list_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = list_ && list_->Selected() == index_;
        // The selected line is the current one, which has the focus while the list has it.
        state.focusable = true;
        state.focused = state.selected && list_->hasFocus();
        // A line scrolled wholly out of the viewport counts as invisible; one that shows in part
        // does not.
        state.invisible = !list_ || !list_->LineRect(index_).intersects(list_->viewport()->rect());
        state.offscreen = state.invisible;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }

    // The text: read only, no caret and nothing selected in it.
    QString text(int startOffset, int endOffset) const override
    {
        return list_ ? list_->SpokenText(index_).mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return list_ ? static_cast<int>(list_->Line(index_).size()) : 0; }
    QRect characterRect(int offset) const override
    {
        if (!list_)
            return {};
        const QRect character = list_->CharacterRect(index_, offset);
        return character.isEmpty() ? QRect() : QRect(list_->viewport()->mapToGlobal(character.topLeft()), character.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return list_ ? list_->CharacterAt(index_, list_->viewport()->mapFromGlobal(point)) : -1;
    }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    int Index() const { return index_; }

private:
    QPointer<TListBox> list_;
    int index_;
};

// Ordered by list first and index second, so the lines of one list are neighbours and can be
// dropped in a single sweep.
std::map<std::pair<const TListBox*, int>, QAccessible::Id> lineIds;

QAccessibleInterface* LineOf(TListBox* list, int index)
{
    const auto key = std::make_pair(static_cast<const TListBox*>(list), index);
    if (const auto found = lineIds.find(key); found != lineIds.end())
        return QAccessible::accessibleInterface(found->second);
    auto* line = new AccessibleLine(list, index);
    lineIds.emplace(key, QAccessible::registerAccessibleInterface(line));
    return line;
}

class AccessibleList : public QAccessibleWidget {
public:
    explicit AccessibleList(TListBox* list) : QAccessibleWidget(list, QAccessible::List) {}

    // Counting makes no line objects; they come one at a time through child(), so a long list
    // costs nothing until a tool walks it.
    int childCount() const override { return List()->Count(); }

    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < List()->Count() ? LineOf(List(), index) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // These checks guard the cast below: a list item whose parent is this very list can only
        // have come from LineOf. Null is tested first, as the other two call through the pointer.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const AccessibleLine*>(child)->Index();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // From the screen to the viewport to an index. child() refuses an index outside the list,
        // so a point that gives one yields null.
        return child(List()->IndexAt(List()->viewport()->mapFromGlobal(QPoint(x, y))));
    }

private:
    TListBox* List() const { return static_cast<TListBox*>(widget()); }
};

QAccessibleInterface* AccessibleListOf(const QString&, QObject* object)
{
    auto* list = qobject_cast<TListBox*>(object);
    return list ? new AccessibleList(list) : nullptr;
}

}  // namespace

void InstallAccessibleLists()
{
    static const bool installed = (QAccessible::installFactory(AccessibleListOf), true);
    (void)installed;
}

// Uses the pointer only as a key, so it may run while the list is being destroyed. Without it, a
// later list at the same address would find the old entries, whose QPointer is already null.
void ForgetAccessibleLines(const TListBox* list)
{
    auto line = lineIds.lower_bound({list, 0});
    while (line != lineIds.end() && line->first.first == list) {
        // The interface is deleted by id before the entry holding that id is erased; erase then
        // gives the next entry to look at.
        QAccessible::deleteAccessibleInterface(line->second);
        line = lineIds.erase(line);
    }
}
