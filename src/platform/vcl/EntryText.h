// SPDX-License-Identifier: MIT
// The text of a one-line entry field with its caret and selection, and the edits that
// changed it, for undo and redo.
//
// Every operation costs what its edit costs, never what the whole text costs: the text
// is one QString changed in place, and the history keeps each edit (where, what went out,
// what came in), never a copy of the text. Where more of the text goes than stays (most of
// a long text selected and typed over), the text is made anew from what stays, and what
// went stays where it was, in the text as it was, which the history keeps: taking out a
// selection never copies it, and undoing that takes the old text back as it is.
//
// Undo takes the steps Qt's line edit takes: a run of typed characters is one step, a run
// of BackSpaces another, a run of Deletes another; a caret moved, a paste or a selection
// taken out starts a new step, and what is typed after a selection taken out joins it.
#pragma once

#include <QString>
#include <vector>

class EntryText {
public:
    // One change of the text: at `position`, `removed` went out and `inserted` came in.
    // When most of the text went, what went is instead `removedSize` characters of `before`,
    // the whole text as it was, from `position`; and when an undo gave such a text back,
    // what came in is `insertedSize` characters of `after`, the whole text as it is now.
    struct Edit {
        int position = 0;
        QString removed;
        QString inserted;
        QString before;
        int removedSize = 0;
        QString after;
        int insertedSize = 0;

        QStringView Removed() const
        {
            return before.isNull() ? QStringView(removed) : QStringView(before).mid(position, removedSize);
        }
        QStringView Inserted() const
        {
            return after.isNull() ? QStringView(inserted) : QStringView(after).mid(position, insertedSize);
        }
        int RemovedSize() const { return static_cast<int>(Removed().size()); }
    };

    // What made an edit, which decides the undo step it joins.
    enum class Kind { Typing, BackSpace, Delete, Selection };

    const QString& Text() const { return text_; }
    int Size() const { return static_cast<int>(text_.size()); }

    // The caret, and the selection's other end; they are equal when nothing is selected.
    int Caret() const { return caret_; }
    int Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    int SelectionStart() const { return std::min(caret_, anchor_); }
    int SelectionEnd() const { return std::max(caret_, anchor_); }
    QString SelectedText() const { return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart()); }

    // Moves the caret (within the text); the selection's other end stays or follows it.
    // A caret that moves ends the undo step.
    void MoveCaret(int position, bool keepAnchor);
    void Select(int anchor, int caret);

    // Replaces the range [start, end) by `text`; the caret ends after it, nothing selected.
    Edit Replace(int start, int end, const QString& text, Kind kind);
    // Moves the range [start, end) to before `to` (a position of the text as it is, outside
    // the range): one undo step, which gives the range back where it was, selected as it was.
    // The moved text ends selected.
    std::vector<Edit> Move(int start, int end, int to);
    // Ends the current undo step: the next edit starts one of its own (a paste, a deleted
    // selection).
    void EndStep() { stepEnded_ = true; }

    // A new text: no selection, the caret at its end, and no history.
    void Reset(const QString& text);

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < static_cast<int>(steps_.size()); }
    // Undoes or redoes the last step; the edits it made, in the order they were applied.
    std::vector<Edit> Undo();
    std::vector<Edit> Redo();

private:
    struct Step {
        std::vector<Edit> edits;
        Kind kind = Kind::Typing;  // of its last edit
        int caretBefore = 0;
        int anchorBefore = 0;
        bool ended = false;  // the caret moved on from it: no edit joins it again, undone and redone or not
    };

    // `fromHistory`: an undo or a redo, whose text the history may share; it is not copied
    // to make room, the next edit changes it in place once the history lets go of it.
    Edit Apply(int start, int end, const QString& text, bool fromHistory = false);
    // Keeps the text unshared, with room to grow by a quarter: a key never copies a long
    // text to unshare or grow it; an edit whose cost is the text's anyway (a new text, a
    // paste that arrives shared with the clipboard) makes the room.
    void KeepRoom();
    void Record(const Edit& edit, Kind kind, int caretBefore, int anchorBefore);

    QString text_;
    int caret_ = 0;
    int anchor_ = 0;
    std::vector<Step> steps_;
    int done_ = 0;             // steps_[0, done_) are done; the rest can be redone
    bool stepEnded_ = false;   // the next edit starts a step of its own
};
