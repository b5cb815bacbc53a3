// SPDX-License-Identifier: MIT
#include "SelectionOffer.h"

#include "TEdit.h"

// Holds a range in the field's text, shifts it as edits are reported, and copies the text out only
// on request.
SelectionOffer::SelectionOffer(const TEdit* field, int start, int end) : field_(field), start_(start), end_(end) {}

bool SelectionOffer::Follow(int position, int removed, int inserted)
{
    if (position >= end_)
        return true;
    // Text inserted exactly at start_ also shifts the range: with [5, 8), two characters at 0
    // replaced by three give [6, 9).
    if (position + removed <= start_) {
        start_ += inserted - removed;
        end_ += inserted - removed;
        return true;
    }
    return false;
}

QStringList SelectionOffer::formats() const
{
    // The pointer turns null when the field is destroyed; retrieveData relies on the empty list to
    // stop before using it.
    if (!field_)
        return {};
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
}

QVariant SelectionOffer::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!formats().contains(mimeType))
        return {};
    const QString text = field_->text().mid(start_, end_ - start_);
    if (type.id() == QMetaType::QByteArray)
        return text.toUtf8();
    return text;
}
