#include "TListBox.h"

#include <QStyledItemDelegate>

namespace {

// Draws control characters as their Unicode control pictures (NUL as U+2400 and so on).
// Every entry is one line of the list's item height.
class VisibleControlsDelegate : public QStyledItemDelegate {
public:
    VisibleControlsDelegate(const int& itemHeight, QObject* parent) : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_};
    }

    QString displayText(const QVariant& value, const QLocale&) const override
    {
        QString text = value.toString();
        for (QChar& character : text) {
            const char16_t unit = character.unicode();
            if (unit < 0x20)
                character = QChar(char16_t(0x2400 + unit));
            else if (unit == 0x7F)
                character = QChar(char16_t(0x2421));
        }
        return text;
    }

private:
    const int& itemHeight_;
};

}  // namespace

TListBox::TListBox(QWidget* parent) : QListWidget(parent), itemHeight_(fontMetrics().height())
{
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new VisibleControlsDelegate(itemHeight_, this));
}

void TListBox::SetItemHeight(int pixels)
{
    itemHeight_ = pixels;
    doItemsLayout();
}

void TListBox::Append(const AnsiString& line)
{
    addItem(FromAnsi(line));
}

AnsiString TListBox::Line(int index) const
{
    const QListWidgetItem* entry = item(index);
    return entry ? ToAnsi(entry->text()) : AnsiString();
}
