// SPDX-License-Identifier: MIT
// A field's selection offered as the X selection (the primary selection under Wayland),
// read from the field only when another program asks for it.
//
// The selected text handed over as a string would share the field's text (a text
// selected whole is that very string), and the field's next key would then copy it, 50 MB
// for a long text selected whole. The offer keeps where the text is in the field instead:
// edits before or after it move it along; after an edit into it, the text offered is no
// longer there, and the field gives the X selection up.
#pragma once

#include <QMimeData>
#include <QPointer>

class TEdit;

class SelectionOffer : public QMimeData {
public:
    // The text of `field` in [start, end).
    SelectionOffer(const TEdit* field, int start, int end);

    // The field's text changed: `removed` characters at `position` gave way to `inserted`
    // ones. False when that changed the text offered.
    bool Follow(int position, int removed, int inserted);

    // Plain text, and plain text in UTF-8 by name: Qt's Wayland clipboard otherwise makes the
    // latter from the former as the offer is made, a copy of the text.
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<const TEdit> field_;
    int start_;
    int end_;
};
