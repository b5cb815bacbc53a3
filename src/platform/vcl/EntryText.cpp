// SPDX-License-Identifier: MIT
#include "EntryText.h"

#include <algorithm>

void EntryText::MoveCaret(int position, bool keepAnchor)
{
    caret_ = std::clamp(position, 0, Size());
    if (!keepAnchor)
        anchor_ = caret_;
    stepOpen_ = false;
}

void EntryText::Select(int anchor, int caret)
{
    anchor_ = std::clamp(anchor, 0, Size());
    caret_ = std::clamp(caret, 0, Size());
    stepOpen_ = false;
}

EntryText::Edit EntryText::Apply(int start, int end, const QString& text)
{
    start = std::clamp(start, 0, Size());
    end = std::clamp(end, start, Size());
    Edit edit{start, text_.mid(start, end - start), text};
    text_.replace(start, end - start, text);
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

void EntryText::Record(const Edit& edit, int caretBefore, int anchorBefore)
{
    steps_.resize(done_);  // what was undone can no longer be redone
    if (!stepOpen_ || steps_.empty())
        steps_.push_back({{}, caretBefore, anchorBefore});
    steps_.back().edits.push_back(edit);
    done_ = static_cast<int>(steps_.size());
    stepOpen_ = true;
}

EntryText::Edit EntryText::Replace(int start, int end, const QString& text)
{
    const int caretBefore = caret_, anchorBefore = anchor_;
    const Edit edit = Apply(start, end, text);
    if (!edit.removed.isEmpty() || !edit.inserted.isEmpty())
        Record(edit, caretBefore, anchorBefore);
    return edit;
}

void EntryText::Reset(const QString& text)
{
    text_ = text;
    KeepRoom();
    caret_ = anchor_ = Size();
    steps_.clear();
    done_ = 0;
    stepOpen_ = false;
}

std::vector<EntryText::Edit> EntryText::Undo()
{
    if (!CanUndo())
        return {};
    const Step& step = steps_[--done_];
    std::vector<Edit> applied;
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit)
        applied.push_back(Apply(edit->position, edit->position + static_cast<int>(edit->inserted.size()), edit->removed));
    caret_ = step.caretBefore;
    anchor_ = step.anchorBefore;
    stepOpen_ = false;
    return applied;
}

std::vector<EntryText::Edit> EntryText::Redo()
{
    if (!CanRedo())
        return {};
    const Step& step = steps_[done_++];
    std::vector<Edit> applied;
    for (const Edit& edit : step.edits)
        applied.push_back(Apply(edit.position, edit.position + static_cast<int>(edit.removed.size()), edit.inserted));
    stepOpen_ = false;
    return applied;
}
