// SPDX-License-Identifier: MIT
#include "TListBox.h"

#include "AccessibleList.h"
#include "LogScrollBar.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int kTextMargin = 2;
const char* const kCopyItem = "Kopirovat";

// Characters drawn past each edge of the view, so that a glyph cut by the edge is whole.
const int kSpareCharacters = 2;

// The widest a row is counted: half of int's range, so that a sum with it still fits.
constexpr int kWidestRow = std::numeric_limits<int>::max() / 2;

// A row's width for its text's width, margins included, in whole pixels.
int WidthInPixels(qreal textWidth)
{
    return static_cast<int>(std::min<qreal>(std::ceil(textWidth) + 2 * kTextMargin, kWidestRow));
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

QString TListBox::SpokenText(int index) const
{
    return Text(index).replace(QChar(u'\0'), QChar(u'\u2400'));
}

QString TListBox::SpokenStart(int index, int characters) const
{
    if (index < 0 || index >= Count())
        return {};
    const std::string_view start = lines_[index].substr(0, static_cast<std::size_t>(std::max(0, characters)));
    return FromAnsi(AnsiString(start)).replace(QChar(u'\0'), QChar(u'\u2400'));
}

void TListBox::MeasureCharactersOnce()
{
    if (measured_)
        return;
    measured_ = true;
    const QFontMetricsF metrics(font());
    boxes_ = ByteBoxes(font());
    for (int byte = 0; byte < 256; ++byte) {
        advances_[byte] = IsDrawnAsBox(static_cast<unsigned char>(byte))
                              ? boxes_.Advance()
                              : metrics.horizontalAdvance(FromAnsi(AnsiString(1, static_cast<char>(byte))));
    }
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
    FollowTheFontsHeight();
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
    storedItemHeight_ = pixels;
    FollowTheFontsHeight();
    UpdateScrollBars();
    viewport()->update();
}

// A row is as high as the layout says, or as the font needs where that is more (a larger
// desktop font, a style sheet's), so that rows never overlap.
void TListBox::FollowTheFontsHeight()
{
    itemHeight_ = std::max({1, storedItemHeight_, fontMetrics().height()});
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
        // The selected line is the current one: the focus moves to it within the list, as
        // in Qt's own lists, and a screen reader speaks it as the keys reach it.
        if (hasFocus())
            TellTheFocusedLine();
    }
}

void TListBox::TellTheFocusedLine()
{
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(selected_);
    QAccessible::updateAccessibility(&focus);
}

void TListBox::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Qt tells assistive tools that the list has the focus once this returns; the selected
    // line, where the keys act, is told after it.
    QMetaObject::invokeMethod(this, [this] {
        if (hasFocus() && selected_ >= 0 && QAccessible::isActive())
            TellTheFocusedLine();
    }, Qt::QueuedConnection);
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

QRect TListBox::CharacterRect(int index, int offset) const
{
    if (index < 0 || index >= Count() || offset < 0 || offset >= static_cast<int>(lines_[index].size()))
        return {};
    const std::string_view bytes = lines_[index];
    const QRect row = LineRect(index);
    const qreal left = row.left() + kTextMargin + WidthOf(bytes.substr(0, static_cast<std::size_t>(offset)));
    const qreal right = left + advances_[static_cast<unsigned char>(bytes[static_cast<std::size_t>(offset)])];
    return QRect(QPoint(static_cast<int>(std::floor(left)), row.top()),
                 QPoint(static_cast<int>(std::ceil(right)) - 1, row.bottom()));
}

int TListBox::CharacterAt(int index, const QPoint& point) const
{
    if (index < 0 || index >= Count() || !LineRect(index).contains(point))
        return -1;
    const std::string_view bytes = lines_[index];
    qreal right = LineRect(index).left() + kTextMargin;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        right += advances_[static_cast<unsigned char>(bytes[at])];
        if (point.x() < right)
            return static_cast<int>(at);
    }
    return -1;
}

void TListBox::CopySelected() const
{
    if (selected_ >= 0)
        QApplication::clipboard()->setText(Text(selected_));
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
// characters and laid out only where it shows. Runs of text are laid out as text; a byte
// that no font draws is a box between them.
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
    std::vector<std::pair<qreal, unsigned char>> boxes;
    for (std::size_t at = from; at < to;) {
        if (IsDrawnAsBox(static_cast<unsigned char>(bytes[at]))) {
            boxes.emplace_back(left, static_cast<unsigned char>(bytes[at]));
            left += advance(at++);
            continue;
        }
        const std::size_t runStart = at;
        const qreal runLeft = left;
        for (; at < to && !IsDrawnAsBox(static_cast<unsigned char>(bytes[at])); ++at)
            left += advance(at);
        painter.drawText(QPointF(runLeft, baseline), FromAnsi(AnsiString(bytes.substr(runStart, at - runStart))));
    }
    boxes_.Draw(painter, boxes, baseline);
}

void TListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TListBox::mousePressEvent(QMouseEvent* event)
{
    // The right button too: the menu it opens acts on the line it was pressed on.
    const int index = IndexAt(event->position().toPoint());
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && index >= 0)
        Select(index);
    QAbstractScrollArea::mousePressEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {  // Ctrl+C, Ctrl+Insert
        CopySelected();
        return;
    }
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

void TListBox::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard, the menu opens at the selected line, where it is in view.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect row = LineRect(selected_).intersected(viewport()->rect());
        at = viewport()->mapToGlobal(row.isEmpty() ? QPoint() : row.bottomLeft());
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(kCopyItem, this, &TListBox::CopySelected);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selected_ >= 0);
    menu.exec(at);
}

// Qt's meta-object code for TListBox, compiled with this file (see CMakeLists.txt)
#include "moc_TListBox.cpp"  // NOLINT(bugprone-suspicious-include)
