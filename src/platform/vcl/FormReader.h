// SPDX-License-Identifier: MIT
// Builds a form's components from its parsed layout.
//
// A form class publishes its component fields and event handlers by name; reading the
// layout creates each component, sets its properties, binds it to the field of its name
// and its events to the named handlers. A layout that names an unknown class, property,
// field or handler, or leaves a field unbound, fails with the line it is on.
#pragma once

#include "Events.h"
#include "FormText.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct PublishedNames {
    std::string className;
    std::map<std::string, std::function<bool(QObject*)>> fields;  // binds; false for the wrong class
    std::map<std::string, TNotifyEvent> notifyHandlers;
    std::map<std::string, TKeyEvent> keyHandlers;
};

// A binder for a published component field.
template <typename Component>
std::function<bool(QObject*)> Field(Component*& field)
{
    return [&field](QObject* component) {
        field = dynamic_cast<Component*>(component);
        return field != nullptr;
    };
}

enum Anchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// A layout's sizes are for this many pixels per inch and this text height of the form's
// font; the form scales them elsewhere.
inline constexpr int kLayoutPixelsPerInch = 96;
inline constexpr int kLayoutTextHeight = 13;

// A control as the layout places it, before any scaling.
struct ControlPlacement {
    QWidget* control = nullptr;
    QRect rect;
    int anchors = akLeft | akTop;
    int tabOrder = -1;
};

// What the layout says of the form itself, and its controls in order of creation.
struct FormLayout {
    QPoint position;
    QSize outerSize;
    QString caption;
    int fontHeight = -11;
    QString fontName = "MS Sans Serif";
    TNotifyEvent onClose;  // the window is closing
    std::vector<ControlPlacement> controls;
};

// Creates the components the layout names as children of the form, sets their
// properties, binds fields and handlers, and gives what remains for the form to lay out.
// Throws LayoutError.
FormLayout ReadForm(QWidget& form, const FormObject& root, const PublishedNames& published);
