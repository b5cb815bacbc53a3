// SPDX-License-Identifier: MIT
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Before Qt 6.8 there is no announcement to send; what Orca speaks unasked is a
// notification being shown. The window keeps one of no size, named with the news, and
// shows it again for each.
const char* const kNoticeName = "announcement";

QAccessibleInterface* AccessibleNoticeOf(const QString&, QObject* object)
{
    if (!object->isWidgetType() || object->objectName() != QLatin1String(kNoticeName))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

QWidget& NoticeOf(QWidget& inWindow)
{
    QWidget* window = inWindow.window();
    auto* notice = window->findChild<QWidget*>(kNoticeName, Qt::FindDirectChildrenOnly);
    if (!notice) {
        static const bool installed = (QAccessible::installFactory(AccessibleNoticeOf), true);
        (void)installed;
        notice = new QWidget(window);
        notice->setObjectName(kNoticeName);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setGeometry(0, 0, 0, 0);
    }
    return *notice;
}
#endif

}  // namespace

bool AnnouncementsAreHeard()
{
    return QAccessible::isActive();
}

void Announce(QWidget& inWindow, const QString& text)
{
    if (!AnnouncementsAreHeard() || text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(inWindow.window(), text);
    QAccessible::updateAccessibility(&announcement);
#else
    QWidget& notice = NoticeOf(inWindow);
    notice.hide();
    notice.setAccessibleName(text);
    notice.show();
#endif
}
