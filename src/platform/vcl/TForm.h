// A window built from its stored layout.
//
// A form class publishes its component fields and event handlers by name; reading the
// layout creates each component, sets its properties, binds it to the field of its name
// and its events to the named handlers. A layout that names an unknown class, property,
// field or handler, or leaves a field unbound, fails with the line it is on.
#pragma once

#include "Events.h"
#include "FormText.h"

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

class TForm : public QWidget {
public:
    explicit TForm(QWidget* parent = nullptr);

    // The layout's sizes are for this many pixels per inch and this text height of the
    // form's font; elsewhere the form scales (see FinishLayout).
    static constexpr int kDesignPixelsPerInch = 96;
    static constexpr int kDesignTextHeight = 13;
    // The frame the layout's outer size was designed with: a sizing border of 4 pixels and
    // a small caption of 16. What remains is the client area the controls were placed in.
    static constexpr QSize kDesignFrame{8, 24};

    // The client size the controls' positions and anchors refer to, after scaling.
    QSize DesignClientSize() const { return designClient_; }

protected:
    // Reads the layout (a Qt resource path or file) and builds the form from it.
    void LoadLayout(const QString& path, const PublishedNames& published);

    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class FormBuilder;

    struct Placement {
        QWidget* control;
        QRect rect;
        int anchors = akLeft | akTop;
        int tabOrder = -1;
        int rightGap = 0;   // to the client's right edge, for right anchors
        int bottomGap = 0;  // to the client's bottom edge, for bottom anchors
    };

    // Scales what was read, places the controls, orders their tabs, sizes the window.
    void FinishLayout(int fontHeight, const QString& fontName);
    void ApplyAnchors(const QSize& client);
    // Once the window system reports the frame, the client area is what the outer size
    // leaves.
    void FitOuterSizeToFrame();

    std::vector<Placement> placements_;
    QSize designOuter_;
    QSize designClient_;
    QPoint designPosition_;
    bool outerFitted_ = false;
    bool focusedAtFirstShow_ = false;
};
