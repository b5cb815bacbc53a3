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

EntryText::Edit EntryText::Apply(int start, int end, const QString& text)
{
    start = std::clamp(start, 0, Size());
    end = std::clamp(end, start, Size());
    Edit edit{start, {}, text};
    if (start == 0 && end == Size()) {
        // The whole text goes: its buffer goes to the history as it is. Replaced in place it
        // would be copied first whenever something still shares it (the X selection of a
        // text selected whole does).
        edit.removed = std::exchange(text_, text);
    } else {
        edit.removed = text_.mid(start, end - start);
        text_.replace(start, end - start, text);
    }
    KeepRoom();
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
    const Edit edit = Apply(start, end, text);
    if (!edit.removed.isEmpty() || !edit.inserted.isEmpty())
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
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit)
        applied.push_back(Apply(edit->position, edit->position + static_cast<int>(edit->inserted.size()), edit->removed));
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
        applied.push_back(Apply(edit.position, edit.position + static_cast<int>(edit.removed.size()), edit.inserted));
    return applied;
}
