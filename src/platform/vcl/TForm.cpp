// SPDX-License-Identifier: MIT
#include "TForm.h"

#include "TListBox.h"

#include <QAccessibleWidget>
#include <QFile>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

// value * numerator / denominator, rounded, within the largest size a widget can have:
// whatever a layout says, sums of a few such values cannot overflow.
int MulDiv(int value, int numerator, int denominator)
{
    const double scaled = std::round(static_cast<double>(value) * numerator / denominator);
    return static_cast<int>(std::clamp<double>(scaled, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Assistive tools see a form as the application's window (a frame), not as a pane.
QAccessibleInterface* AccessibleForm(const QString&, QObject* object)
{
    auto* form = dynamic_cast<TForm*>(object);
    return form && form->isWindow() ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent)
{
    static const bool accessibleFormsInstalled = (QAccessible::installFactory(AccessibleForm), true);
    (void)accessibleFormsInstalled;
    // A sizing frame with a caption and a close button only; a normal top-level window, so
    // it stays in the task bar.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TForm::LoadLayout(const QString& path, const PublishedNames& published)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LayoutError(0, "cannot read " + path.toStdString());
    FinishLayout(ReadForm(*this, ParseFormText(file.readAll().toStdString()), published));
}

void TForm::FinishLayout(const FormLayout& layout)
{
    setWindowTitle(layout.caption);
    OnClose = layout.onClose;
    designPosition_ = layout.position;
    storedOuter_ = layout.outerSize;
    for (const ControlPlacement& control : layout.controls) {
        placements_.push_back({control, control.rect});
        if (auto* list = dynamic_cast<TListBox*>(control.control))
            storedItemHeights_.emplace_back(list, list->ItemHeight());
    }

    // The font's height follows the screen's pixels per inch.
    const QScreen* screen = this->screen();
    const double pixelsPerInch = screen ? screen->logicalDotsPerInch() : kLayoutPixelsPerInch;
    QFont font(layout.fontName);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::abs(layout.fontHeight) * pixelsPerInch / kLayoutPixelsPerInch))));
    setFont(font);

    std::vector<Placement*> byTabOrder;
    for (Placement& placement : placements_)
        if (placement.control->focusPolicy() != Qt::NoFocus)
            byTabOrder.push_back(&placement);
    std::stable_sort(byTabOrder.begin(), byTabOrder.end(),
                     [](const Placement* a, const Placement* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < byTabOrder.size(); ++i)
        setTabOrder(byTabOrder[i - 1]->control, byTabOrder[i]->control);

    move(designPosition_);
    layoutTextHeight_ = QFontMetrics(font).height();
    ScaleTo(layoutTextHeight_);
}

void TForm::FitToTheFonts()
{
    // A smaller font than the layout's leaves the layout's sizes: they are the least.
    int tallest = std::max(layoutTextHeight_, fontMetrics().height());
    for (const Placement& placement : placements_)
        tallest = std::max(tallest, placement.control->fontMetrics().height());
    if (tallest != textHeight_)
        ScaleTo(tallest);
}

void TForm::ScaleTo(int textHeight)
{
    // Where the text height is not the layout's, everything scales with it: the controls,
    // and the window that holds them.
    textHeight_ = textHeight;
    auto scale = [&](int value) { return MulDiv(value, textHeight, kLayoutTextHeight); };
    designOuter_ = {scale(storedOuter_.width()), scale(storedOuter_.height())};
    designClient_ = designOuter_ - QSize(scale(kDesignFrame.width()), scale(kDesignFrame.height()));
    for (Placement& placement : placements_) {
        const QRect& r = placement.stored;
        placement.rect = QRect(scale(r.left()), scale(r.top()), scale(r.width()), scale(r.height()));
        placement.rightGap = designClient_.width() - (placement.rect.x() + placement.rect.width());
        placement.bottomGap = designClient_.height() - (placement.rect.y() + placement.rect.height());
    }
    for (const auto& [list, itemHeight] : storedItemHeights_)
        list->SetItemHeight(scale(itemHeight));

    // Until the window system reports a frame, the whole outer size is client area.
    const QSize frame = outerFitted_ ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    AskForSize(designOuter_ - frame);
    ApplyAnchors(size());
}

void TForm::AskForSize(const QSize& client)
{
    // Where the window system keeps the size it gave (a maximised window, a tiling manager,
    // a kiosk shell), asking for another would shrink only the form's idea of its size and
    // leave the controls in a corner of the window.
    if (askedClient_.isValid() && size() != askedClient_)
        sizeGiven_ = true;  // by the program, before the window was shown
    if (sizeGiven_ || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    askedClient_ = client;
    resize(client);
}

void TForm::ApplyAnchors(const QSize& client)
{
    for (const Placement& p : placements_) {
        QRect r = p.rect;
        if (p.anchors & akRight) {
            if (p.anchors & akLeft)
                r.setWidth(client.width() - p.rightGap - r.x());
            else
                r.moveLeft(client.width() - p.rightGap - r.width());
        }
        if (p.anchors & akBottom) {
            if (p.anchors & akTop)
                r.setHeight(client.height() - p.bottomGap - r.y());
            else
                r.moveTop(client.height() - p.bottomGap - r.height());
        }
        r.setWidth(std::max(0, r.width()));
        r.setHeight(std::max(0, r.height()));
        p.control->setGeometry(r);
    }
}

void TForm::FitOuterSizeToFrame()
{
    if (outerFitted_ || !isWindow())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0)
        return;
    outerFitted_ = true;
    AskForSize(designOuter_ - frame);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The widget's size, not the event's: a resize event that was pending can come after
    // the window system gave the window another size (a maximised or kiosk start under
    // load), and carry the size it replaced.
    if (size() != askedClient_)
        sizeGiven_ = true;
    ApplyAnchors(size());
    FitOuterSizeToFrame();
}

void TForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new style sheet or font reaches the controls one by one: fitted once all have it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        QMetaObject::invokeMethod(this, [this] { FitToTheFonts(); }, Qt::QueuedConnection);
}

void TForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    FitOuterSizeToFrame();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FitToTheFonts();  // the controls are polished now, a style sheet's fonts set
    FitOuterSizeToFrame();
    // With no control focused yet, the first in tab order takes the focus.
    if (!focusedAtFirstShow_) {
        focusedAtFirstShow_ = true;
        const Placement* first = nullptr;
        for (const Placement& p : placements_)
            if (p.control->focusPolicy() != Qt::NoFocus && (!first || p.tabOrder < first->tabOrder))
                first = &p;
        if (first && !focusWidget())
            first->control->setFocus(Qt::TabFocusReason);
    }
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (OnClose)
        OnClose(this);
    QWidget::closeEvent(event);
}
