// SPDX-License-Identifier: MIT
#include "EntryText.h"

#include <algorithm>
#include <utility>

void EntryText::MoveCaret(int position, bool keepAnchor)
{
    position = std::clamp(position, 0, Size());
    if (position != caret_)
        stepEnded_ = true;
    caret_ = position;
    if (!keepAnchor)
        anchor_ = caret_;
}

void EntryText::Select(int anchor, int caret)
{
    anchor_ = std::clamp(anchor, 0, Size());
    caret_ = std::clamp(caret, 0, Size());
}

EntryText::Edit EntryText::Apply(int start, int end, const QString& text, bool fromHistory)
{
    start = std::clamp(start, 0, Size());
    end = std::clamp(end, start, Size());
    Edit edit;
    edit.position = start;
    edit.inserted = text;
    const int removed = end - start;
    if (start == 0 && end == Size()) {
        // The whole text goes: its buffer goes to the history as it is. Replaced in place it
        // would be copied first whenever something still shares it (the X selection of a
        // text selected whole does).
        edit.removed = std::exchange(text_, text);
        if (!fromHistory)
            KeepRoom();
    } else if (removed > Size() - removed) {
        // More goes than stays: a new text is made of what stays, and what went stays in the
        // old one, which goes to the history as it is.
        QString after;
        const qsizetype size = Size() - removed + text.size();
        after.reserve(size + size / 4 + 64);  // the room KeepRoom keeps
        after.append(QStringView(text_).left(start)).append(text).append(QStringView(text_).mid(end));
        edit.before = std::exchange(text_, std::move(after));
        edit.removedSize = removed;
        KeepRoom();
    } else {
        edit.removed = text_.mid(start, removed);
        text_.replace(start, removed, text);
        KeepRoom();
    }
    caret_ = anchor_ = start + static_cast<int>(text.size());
    return edit;
}

void EntryText::KeepRoom()
{
    if (text_.isDetached() && text_.capacity() >= text_.size() + 64)
        return;
    text_.reserve(text_.size() + text_.size() / 4 + 64);
}

void EntryText::Record(const Edit& edit, Kind kind, int caretBefore, int anchorBefore)
{
    steps_.resize(done_);  // what was undone can no longer be redone
    // A run of one kind of key is one step; after a selection taken out, the next run joins.
    if (!steps_.empty() && stepEnded_)
        steps_.back().ended = true;
    if (steps_.empty() || steps_.back().ended || (steps_.back().kind != kind && steps_.back().kind != Kind::Selection))
        steps_.push_back({{}, kind, caretBefore, anchorBefore});
    steps_.back().edits.push_back(edit);
    steps_.back().kind = kind;
    done_ = static_cast<int>(steps_.size());
    stepEnded_ = false;
}

EntryText::Edit EntryText::Replace(int start, int end, const QString& text, Kind kind)
{
    const int caretBefore = caret_, anchorBefore = anchor_;
    // What was undone can no longer be redone: let go of it first, so that a text it still
    // shares (an undo gave it back as it was) is changed in place, not copied.
    if (std::clamp(end, 0, Size()) > std::clamp(start, 0, Size()) || !text.isEmpty())
        steps_.resize(done_);
    const Edit edit = Apply(start, end, text);
    if (edit.RemovedSize() > 0 || !edit.inserted.isEmpty())
        Record(edit, kind, caretBefore, anchorBefore);
    return edit;
}

std::vector<EntryText::Edit> EntryText::Move(int start, int end, int to)
{
    const int caretBefore = caret_, anchorBefore = anchor_;
    const QString moved = text_.mid(start, end - start);
    const int at = to > end ? to - static_cast<int>(moved.size()) : to;
    // Both edits are one step of their own: taken out, then put in.
    stepEnded_ = true;
    const Edit out = Apply(start, end, {});
    Record(out, Kind::Selection, caretBefore, anchorBefore);
    const Edit in = Apply(at, at, moved);
    Record(in, Kind::Selection, caretBefore, anchorBefore);
    stepEnded_ = true;
    anchor_ = at;
    return {out, in};
}

void EntryText::Reset(const QString& text)
{
    text_ = text;
    KeepRoom();
    caret_ = anchor_ = Size();
    steps_.clear();
    done_ = 0;
    stepEnded_ = false;
}

std::vector<EntryText::Edit> EntryText::Undo()
{
    if (!CanUndo())
        return {};
    const Step& step = steps_[--done_];
    std::vector<Edit> applied;
    applied.reserve(step.edits.size());
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit) {
        if (edit->before.isNull()) {
            applied.push_back(Apply(edit->position, edit->position + static_cast<int>(edit->inserted.size()), edit->removed, true));
        } else {
            // The text is what this edit made of the old one: the old one comes back as it is.
            text_ = edit->before;
            applied.push_back({edit->position, edit->inserted, {}, {}, 0, text_, edit->removedSize});
        }
    }
    caret_ = step.caretBefore;
    anchor_ = step.anchorBefore;
    return applied;
}

std::vector<EntryText::Edit> EntryText::Redo()
{
    if (!CanRedo())
        return {};
    const Step& step = steps_[done_++];
    std::vector<Edit> applied;
    applied.reserve(step.edits.size());
    for (const Edit& edit : step.edits)
        applied.push_back(Apply(edit.position, edit.position + edit.RemovedSize(), edit.inserted, true));
    return applied;
}
