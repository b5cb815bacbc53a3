#include "TListBox.h"

#include "AccessibleList.h"
#include "LogScrollBar.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int kTextMargin = 2;

// Characters drawn past each edge of the view, so that a glyph cut by the edge is whole.
const int kSpareCharacters = 2;

// A row's width for its text's width, margins included, in whole pixels.
int WidthInPixels(qreal textWidth)
{
    return static_cast<int>(std::min<qreal>(std::ceil(textWidth) + 2 * kTextMargin, std::numeric_limits<int>::max() / 2));
}

// Control characters as their Unicode control pictures (NUL as U+2400 and so on).
QString Visible(QString text)
{
    for (QChar& character : text) {
        const char16_t unit = character.unicode();
        if (unit < 0x20)
            character = QChar(char16_t(0x2400 + unit));
        else if (unit == 0x7F)
            character = QChar(char16_t(0x2421));
    }
    return text;
}

// Sets a bar's range from 0. The scroll area lays itself out again on every change of a
// bar's range that it hears of, which repaints both bars and the frame, and the log's
// range changes with every line; so the area hears of it only when the bar comes or goes,
// or when its value has to move into the new range.
void SetScrollRange(QScrollBar& bar, int maximum)
{
    const bool comesOrGoes = (maximum > 0) != (bar.maximum() > bar.minimum());
    QSignalBlocker quiet(bar);
    if (comesOrGoes || bar.value() > maximum)
        quiet.unblock();
    bar.setRange(0, maximum);
}

}  // namespace

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent), itemHeight_(fontMetrics().height())
{
    InstallAccessibleLists();
    setVerticalScrollBar(new LogScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new LogScrollBar(Qt::Horizontal));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    UpdateScrollBars();
}

TListBox::~TListBox()
{
    ForgetAccessibleLines(this);
}

void TListBox::Append(const AnsiString& line)
{
    lines_.Append(line);
    const int index = Count() - 1;
    MeasureCharactersOnce();
    // Only a line that could be the widest is measured.
    if (static_cast<qreal>(line.size()) * widestAdvance_ + 2 * kTextMargin > widestLine_)
        widestLine_ = std::max(widestLine_, WidthInPixels(WidthOf(line)));
    UpdateScrollBars();
    if (LineRect(index).intersects(viewport()->rect()))
        viewport()->update(LineRect(index));
    if (QAccessible::isActive()) {
        QAccessibleEvent created(this, QAccessible::ObjectCreated);
        created.setChild(index);
        QAccessible::updateAccessibility(&created);
    }
    emit Appended(index);
}

AnsiString TListBox::Line(int index) const
{
    return index >= 0 && index < Count() ? AnsiString(lines_[index]) : AnsiString();
}

QString TListBox::Text(int index) const
{
    return index >= 0 && index < Count() ? FromAnsi(AnsiString(lines_[index])) : QString();
}

void TListBox::MeasureCharactersOnce()
{
    if (measured_)
        return;
    measured_ = true;
    const QFontMetricsF metrics(font());
    for (int byte = 0; byte < 256; ++byte)
        advances_[byte] = metrics.horizontalAdvance(Visible(FromAnsi(AnsiString(1, static_cast<char>(byte)))));
    widestAdvance_ = *std::max_element(advances_.begin(), advances_.end());
}

qreal TListBox::WidthOf(std::string_view bytes) const
{
    qreal width = 0;
    for (unsigned char byte : bytes)
        width += advances_[byte];
    return width;
}

void TListBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    measured_ = false;
    if (Count() == 0)
        return;  // measured when the first line comes
    MeasureCharactersOnce();
    widestLine_ = 0;
    for (int index = 0; index < Count(); ++index)
        widestLine_ = std::max(widestLine_, WidthInPixels(WidthOf(lines_[index])));
    UpdateScrollBars();
    viewport()->update();
}

void TListBox::SetItemHeight(int pixels)
{
    itemHeight_ = std::max(1, pixels);
    UpdateScrollBars();
    viewport()->update();
}

void TListBox::Select(int index)
{
    if (index < 0 || index >= Count() || index == selected_)
        return;
    selected_ = index;
    // Bring it into view, as a list does for its current line.
    const QRect row = LineRect(index);
    if (row.top() < 0)
        verticalScrollBar()->setValue(index * itemHeight_);
    else if (row.bottom() > viewport()->height())
        verticalScrollBar()->setValue((index + 1) * itemHeight_ - viewport()->height());
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent selection(this, QAccessible::SelectionAdd);
        selection.setChild(index);
        QAccessible::updateAccessibility(&selection);
    }
}

QRect TListBox::LineRect(int index) const
{
    return QRect(-horizontalScrollBar()->value(), index * itemHeight_ - verticalScrollBar()->value(),
                 std::max(widestLine_, viewport()->width()), itemHeight_);
}

int TListBox::IndexAt(const QPoint& point) const
{
    if (point.y() < 0 || !viewport()->rect().contains(point))
        return -1;
    const int index = (point.y() + verticalScrollBar()->value()) / itemHeight_;
    return index < Count() ? index : -1;
}

void TListBox::UpdateScrollBars()
{
    const QSize view = viewport()->size();
    verticalScrollBar()->setSingleStep(itemHeight_);
    verticalScrollBar()->setPageStep(view.height());
    SetScrollRange(*verticalScrollBar(), std::max(0, Count() * itemHeight_ - view.height()));
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth());
    horizontalScrollBar()->setPageStep(view.width());
    SetScrollRange(*horizontalScrollBar(), std::max(0, widestLine_ - view.width()));
}

void TListBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int top = verticalScrollBar()->value();
    const int first = std::max(0, (top + area.top()) / itemHeight_);
    const int last = std::min(Count() - 1, (top + area.bottom()) / itemHeight_);
    for (int index = first; index <= last; ++index)
        DrawRow(painter, index);
}

// Draws the part of a row that is in view: a line far wider than the view is turned into
// characters and laid out only where it shows.
void TListBox::DrawRow(QPainter& painter, int index) const
{
    const QRect row = LineRect(index);
    const bool selected = index == selected_;
    if (selected)
        painter.fillRect(row, palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));

    const std::string_view bytes = lines_[index];
    auto advance = [this, bytes](std::size_t at) { return advances_[static_cast<unsigned char>(bytes[at])]; };
    const int viewWidth = viewport()->width();
    // Skip what lies wholly left of the view, but for a few spare characters.
    std::size_t from = 0;
    qreal left = row.left() + kTextMargin;
    while (from < bytes.size() && left + advance(from) < 0)
        left += advance(from++);
    for (int spare = 0; spare < kSpareCharacters && from > 0; ++spare)
        left -= advance(--from);
    std::size_t to = from;
    for (qreal right = left; to < bytes.size() && right <= viewWidth;)
        right += advance(to++);
    to = std::min(bytes.size(), to + kSpareCharacters);
    // On the baseline of the text centred in the row, as a one-line layout puts it, without
    // the cost of laying it out.
    const QFontMetricsF metrics(font());
    const qreal baseline = row.top() + (row.height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPointF(left, baseline), Visible(FromAnsi(AnsiString(bytes.substr(from, to - from)))));
}

void TListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TListBox::mousePressEvent(QMouseEvent* event)
{
    const int index = IndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        Select(index);
    QAbstractScrollArea::mousePressEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event)
{
    const int page = std::max(1, viewport()->height() / itemHeight_);
    const int from = selected_ < 0 ? 0 : selected_;
    switch (event->key()) {
    case Qt::Key_Up: Select(std::max(0, from - 1)); break;
    case Qt::Key_Down: Select(selected_ < 0 ? 0 : std::min(Count() - 1, from + 1)); break;
    case Qt::Key_PageUp: Select(std::max(0, from - page)); break;
    case Qt::Key_PageDown: Select(std::min(Count() - 1, from + page)); break;
    case Qt::Key_Home: Select(0); break;
    case Qt::Key_End: Select(Count() - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}
