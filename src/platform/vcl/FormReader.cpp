// SPDX-License-Identifier: MIT
#include "FormReader.h"

#include "AnsiText.h"
#include "TButton.h"
#include "TCheckBox.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TListBox.h"
#include "TTimer.h"

#include <set>

namespace {

// Being noreturn lets callers such as ValueOf end on this call without returning a value. The
// error carries the property's own line, so it points at the entry in the layout that was refused.
[[noreturn]] void Fail(const FormProperty& property, const std::string& what)
{
    throw LayoutError(property.line, property.name + ": " + what);
}

// The value must hold exactly the type asked for; nothing is converted, so a string "12" where an
// integer is expected fails. The reference returned points into the property and lives no longer
// than it does.
template <typename Value>
const Value& ValueOf(const FormProperty& property, const char* expected)
{
    if (const Value* value = std::get_if<Value>(&property.value))
        return *value;
    Fail(property, std::string(expected) + " expected");
}

int IntegerOf(const FormProperty& property)
{
    return static_cast<int>(ValueOf<long>(property, "an integer"));
}

AnsiString StringOf(const FormProperty& property)
{
    return ValueOf<std::string>(property, "a string");
}

const std::string& NameOf(const FormProperty& property)
{
    return ValueOf<Identifier>(property, "a name").name;
}

// The comparison is case-sensitive: True and False are names in the layout, and "true" is refused
// rather than read as false.
bool BooleanOf(const FormProperty& property)
{
    const std::string& name = NameOf(property);
    if (name != "True" && name != "False")
        Fail(property, "True or False expected");
    return name == "True";
}

// A property this program supports with one value only: the layout must give that one.
void Require(const FormProperty& property, const char* only)
{
    if (NameOf(property) != only)
        Fail(property, "unsupported value " + NameOf(property));
}

// Joins the flags of the names with a bitwise or, so [akLeft, akRight] gives akLeft | akRight, a
// name given twice changes nothing, and an empty set gives 0.
int AnchorsOf(const FormProperty& property)
{
    static const std::map<std::string, int> anchors = {
        {"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}};
    int result = 0;
    for (const std::string& name : ValueOf<IdentifierSet>(property, "a set of anchors")) {
        const auto anchor = anchors.find(name);
        if (anchor == anchors.end())
            Fail(property, "unknown anchor " + name);
        result |= anchor->second;
    }
    return result;
}

// The map passed in decides which kind of handler fits: a name known only among the key handlers
// fails when it is given for OnClick. The reference returned points into that map; the callers
// copy the handler out of it.
template <typename Handler>
const Handler& HandlerOf(const FormProperty& property, const std::map<std::string, Handler>& handlers)
{
    const auto found = handlers.find(NameOf(property));
    if (found == handlers.end())
        Fail(property, "the form has no handler " + NameOf(property) + " of this kind");
    return found->second;
}

// The form's own properties.
using FormSetter = void (*)(FormLayout&, const FormProperty&);
// These setters fill the FormLayout and leave the form widget untouched, so whoever calls ReadForm
// has the values to apply. Names with a dot, such as Font.Height, are plain keys here, matched as
// a whole. A property missing from this table and from kFormEvents stops the reading with an
// error.
const std::map<std::string, FormSetter> kFormProperties = {
    {"Left", [](FormLayout& form, const FormProperty& p) { form.position.setX(IntegerOf(p)); }},
    {"Top", [](FormLayout& form, const FormProperty& p) { form.position.setY(IntegerOf(p)); }},
    {"Width", [](FormLayout& form, const FormProperty& p) { form.outerSize.setWidth(IntegerOf(p)); }},
    {"Height", [](FormLayout& form, const FormProperty& p) { form.outerSize.setHeight(IntegerOf(p)); }},
    {"Caption", [](FormLayout& form, const FormProperty& p) { form.caption = FromAnsi(StringOf(p)); }},
    {"Font.Height", [](FormLayout& form, const FormProperty& p) { form.fontHeight = IntegerOf(p); }},
    {"Font.Name", [](FormLayout& form, const FormProperty& p) { form.fontName = FromAnsi(StringOf(p)); }},
    // The one frame, colour, character set and plain font the forms are drawn with.
    {"BorderStyle", [](FormLayout&, const FormProperty& p) { Require(p, "bsSizeToolWin"); }},
    {"Color", [](FormLayout&, const FormProperty& p) { Require(p, "clBtnFace"); }},
    {"Font.Charset", [](FormLayout&, const FormProperty& p) { Require(p, "DEFAULT_CHARSET"); }},
    {"Font.Color", [](FormLayout&, const FormProperty& p) { Require(p, "clWindowText"); }},
    {"Font.Style",
     [](FormLayout&, const FormProperty& p) {
         if (!ValueOf<IdentifierSet>(p, "a set of styles").empty())
             Fail(p, "only the plain style [] is supported");
     }},
    // The scaling rule starts from these two.
    {"PixelsPerInch",
     [](FormLayout&, const FormProperty& p) {
         if (IntegerOf(p) != kLayoutPixelsPerInch)
             Fail(p, "the layout must be made at 96 pixels per inch");
     }},
    {"TextHeight",
     [](FormLayout&, const FormProperty& p) {
         if (IntegerOf(p) != kLayoutTextHeight)
             Fail(p, "the layout must be made for a text height of 13");
     }},
};

// Events are the properties named On... (OnClick = Button2Click).
bool IsEvent(const FormProperty& property)
{
    // Starting the backward search at 0 makes it a test of the prefix alone: OnClick passes,
    // Caption does not. Only the name counts, so a property added to a table with a name beginning
    // with On is set in the second pass of AddComponent.
    return property.name.rfind("On", 0) == 0;
}

// The form's own events.
const std::map<std::string, TNotifyEvent FormLayout::*> kFormEvents = {
    {"OnClose", &FormLayout::onClose},
};

// The properties every control has: where it sits and how it is reached.
using PlacementSetter = void (*)(ControlPlacement&, const FormProperty&);
// Moving an edge keeps the size and setting a size keeps the corner, so the four can come in any
// order. From the empty rectangle, Left = 8 and Width = 75 give the columns 8 to 82 either way
// round; setLeft in place of moveLeft would change the width.
const std::map<std::string, PlacementSetter> kPlacementProperties = {
    {"Left", [](ControlPlacement& c, const FormProperty& p) { c.rect.moveLeft(IntegerOf(p)); }},
    {"Top", [](ControlPlacement& c, const FormProperty& p) { c.rect.moveTop(IntegerOf(p)); }},
    {"Width", [](ControlPlacement& c, const FormProperty& p) { c.rect.setWidth(IntegerOf(p)); }},
    {"Height", [](ControlPlacement& c, const FormProperty& p) { c.rect.setHeight(IntegerOf(p)); }},
    {"Anchors", [](ControlPlacement& c, const FormProperty& p) { c.anchors = AnchorsOf(p); }},
    {"TabOrder", [](ControlPlacement& c, const FormProperty& p) { c.tabOrder = IntegerOf(p); }},
    // What screen readers call a control without a caption.
    {"AccessibleName",
     [](ControlPlacement& c, const FormProperty& p) { c.control->setAccessibleName(FromAnsi(StringOf(p))); }},
};

// The properties particular to each class of component.
template <typename Component>
using Setters = std::map<std::string, void (*)(Component&, const FormProperty&, const PublishedNames&)>;

// Each setter gets the published names too, though only the events use them. Key handlers and
// notify handlers are looked up in separate maps, so OnKeyUp accepts only a name from the first.
const Setters<TEdit> kEditProperties = {
    {"Text", [](TEdit& edit, const FormProperty& p, const PublishedNames&) { edit.SetText(StringOf(p)); }},
    {"OnKeyUp",
     [](TEdit& edit, const FormProperty& p, const PublishedNames& published) {
         edit.OnKeyUp = HandlerOf(p, published.keyHandlers);
     }},
};

const Setters<TButton> kButtonProperties = {
    {"Caption", [](TButton& button, const FormProperty& p, const PublishedNames&) { button.SetCaption(StringOf(p)); }},
    {"Default", [](TButton& button, const FormProperty& p, const PublishedNames&) { button.setDefault(BooleanOf(p)); }},
    {"OnClick",
     [](TButton& button, const FormProperty& p, const PublishedNames& published) {
         button.OnClick = HandlerOf(p, published.notifyHandlers);
     }},
};

const Setters<TCheckBox> kCheckBoxProperties = {
    {"Caption", [](TCheckBox& box, const FormProperty& p, const PublishedNames&) { box.SetCaption(StringOf(p)); }},
    {"Checked", [](TCheckBox& box, const FormProperty& p, const PublishedNames&) { box.setChecked(BooleanOf(p)); }},
    {"AllowGrayed",
     [](TCheckBox& box, const FormProperty& p, const PublishedNames&) { box.setTristate(BooleanOf(p)); }},
    {"OnClick",
     [](TCheckBox& box, const FormProperty& p, const PublishedNames& published) {
         box.OnClick = HandlerOf(p, published.notifyHandlers);
     }},
};

const Setters<TGroupBox> kGroupBoxProperties = {
    {"Caption", [](TGroupBox& frame, const FormProperty& p, const PublishedNames&) { frame.SetCaption(StringOf(p)); }},
};

// Sorted = False is accepted and changes nothing, since the items are never sorted here; the value
// is still checked to be True or False.
const Setters<TListBox> kListBoxProperties = {
    {"ItemHeight",
     [](TListBox& list, const FormProperty& p, const PublishedNames&) { list.SetItemHeight(IntegerOf(p)); }},
    {"Sorted",
     [](TListBox&, const FormProperty& p, const PublishedNames&) {
         if (BooleanOf(p))
             Fail(p, "a sorted list is not supported");
     }},
};

const Setters<TTimer> kTimerProperties = {
    {"Interval", [](TTimer& timer, const FormProperty& p, const PublishedNames&) { timer.SetInterval(IntegerOf(p)); }},
    {"Enabled", [](TTimer& timer, const FormProperty& p, const PublishedNames&) { timer.SetEnabled(BooleanOf(p)); }},
    {"OnTimer",
     [](TTimer& timer, const FormProperty& p, const PublishedNames& published) {
         timer.OnTimer = HandlerOf(p, published.notifyHandlers);
     }},
};

// A class the layout may name: how one is created on the form, and how a property of its
// own is set (false for a property it does not have).
struct ComponentClass {
    // Makes the component with the form as its constructor argument and returns a plain pointer,
    // which nothing in this reader deletes.
    std::function<QObject*(QWidget& form)> create;
    std::function<bool(QObject&, const FormProperty&, const PublishedNames&)> setProperty;
};

// Wraps the typed setters of one class in functions that work on any QObject, so that kClasses can
// hold all classes in one map. The setters are captured by reference: pass a map that lives as
// long as the program, never a temporary. The cast back to Component is right only for an object
// made by the create of the same ComponentClass, which is how AddComponent uses the pair.
template <typename Component>
ComponentClass ClassOf(const Setters<Component>& setters, void (*prepare)(Component&) = nullptr)
{
    return {[prepare](QWidget& form) -> QObject* {
                auto* component = new Component(&form);
                // Runs before any property is set, so it gives defaults the layout can still
                // override: a timer is enabled here, and Enabled = False then turns it off.
                if (prepare)
                    prepare(*component);
                return component;
            },
            [&setters](QObject& component, const FormProperty& p, const PublishedNames& published) {
                const auto setter = setters.find(p.name);
                if (setter == setters.end())
                    return false;
                setter->second(static_cast<Component&>(component), p, published);
                return true;
            }};
}

// The component type is written out where a lambda is passed, because it cannot be deduced from a
// lambda; elsewhere it follows from the setters. A new class needs its table of setters above and
// a row here.
const std::map<std::string, ComponentClass> kClasses = {
    {"TEdit", ClassOf(kEditProperties)},
    // Enter in the entry field must not press a button on its own.
    {"TButton", ClassOf<TButton>(kButtonProperties, [](TButton& button) { button.setAutoDefault(false); })},
    {"TCheckBox", ClassOf(kCheckBoxProperties)},
    {"TGroupBox", ClassOf(kGroupBoxProperties)},
    {"TListBox", ClassOf(kListBoxProperties)},
    // A timer runs from its creation unless the layout says otherwise.
    {"TTimer", ClassOf<TTimer>(kTimerProperties, [](TTimer& timer) { timer.SetEnabled(true); })},
};

// Good for one form only: layout_ and bound_ fill up during Build and are not cleared. The form
// and the published names are held by reference and must outlive the builder.
class FormBuilder {
public:
    FormBuilder(QWidget& form, const PublishedNames& published) : form_(form), published_(published) {}

    // Checks the class before it touches the form, then reads the form's own properties, then the
    // components, and last looks for fields left without one. An error ends the reading at once,
    // and components made by then stay on the form.
    FormLayout Build(const FormObject& root)
    {
        if (root.className != published_.className)
            throw LayoutError(root.line, "the layout is of " + root.className + ", not " + published_.className);
        form_.setObjectName(QString::fromStdString(root.name));
        for (const FormProperty& property : root.properties) {
            // One pass is enough for the form, unlike its components: the handler is only stored
            // in the layout, where setting other properties cannot raise it.
            if (const auto event = kFormEvents.find(property.name); event != kFormEvents.end()) {
                layout_.*event->second = HandlerOf(property, published_.notifyHandlers);
                continue;
            }
            const auto setter = kFormProperties.find(property.name);
            if (setter == kFormProperties.end())
                Fail(property, "unknown property of the form");
            setter->second(layout_, property);
        }
        for (const FormObject& child : root.children)
            AddComponent(child);
        // Bind refuses a component without a field, and this refuses a field without a component,
        // so after a successful reading the two match one to one and no field is left unset.
        for (const auto& [name, bind] : published_.fields)
            if (!bound_.contains(name))
                throw LayoutError(root.line, "the layout has no component for the field " + name);
        return layout_;
    }

private:
    void AddComponent(const FormObject& object)
    {
        // The layout is flat: even a group box holds no components, and each control is created
        // directly on the form. The error names the line of the first child, not of the object
        // around it.
        if (!object.children.empty())
            throw LayoutError(object.children.front().line, object.name + " cannot hold components");
        const auto kind = kClasses.find(object.className);
        if (kind == kClasses.end())
            throw LayoutError(object.line, "unknown class " + object.className);
        // The component must exist before Bind, since the field itself tells whether the object is
        // of its class.
        QObject* component = kind->second.create(form_);
        component->setObjectName(QString::fromStdString(object.name));
        Bind(object, component);

        // Null for a component that is not a widget. It then gets no placement, and a Left or
        // Anchors given for it falls through to its own setters and is refused as unknown if they
        // lack it.
        auto* control = component->isWidgetType() ? static_cast<QWidget*>(component) : nullptr;
        // Added before the properties are read, because the placement setters write to the last
        // entry, which must be this control's. A side or size the layout leaves out stays 0.
        if (control)
            layout_.controls.push_back({control, QRect(0, 0, 0, 0)});
        // Its events are bound once its other properties are set, so that setting them
        // (Checked = True) raises none, whatever the order the layout gives them in.
        for (bool events : {false, true}) {
            // With OnClick, Checked and Caption in that order, the first pass sets Checked and
            // Caption and the second binds OnClick.
            for (const FormProperty& property : object.properties) {
                if (IsEvent(property) != events)
                    continue;
                // Placement comes before the class's own setters, so for a control a name in both
                // tables would never reach the class.
                const auto placement = kPlacementProperties.find(property.name);
                if (control && placement != kPlacementProperties.end())
                    placement->second(layout_.controls.back(), property);
                else if (!kind->second.setProperty(*component, property, published_))
                    Fail(property, "unknown property of " + object.className);
            }
        }
        // Qt keeps a child added to an already visible window hidden until it is shown; under a
        // window not yet visible, it appears together with the window. The rectangle read above is
        // only recorded in the layout, not applied here.
        if (control)
            control->show();
    }

    // Puts the component in the published field of its name.
    void Bind(const FormObject& object, QObject* component)
    {
        const auto field = published_.fields.find(object.name);
        if (field == published_.fields.end())
            throw LayoutError(object.line, "the form has no field " + object.name);
        // A repeated name is refused before the field is set, so the second component never
        // replaces the first.
        if (!bound_.insert(object.name).second)
            throw LayoutError(object.line, "a second component named " + object.name);
        if (!field->second(component))
            throw LayoutError(object.line, "the field " + object.name + " is not of class " + object.className);
    }

    QWidget& form_;
    const PublishedNames& published_;
    FormLayout layout_;
    std::set<std::string> bound_;
};

}  // namespace

// The builder lives for this one call. The layout returned holds plain pointers to the controls
// created on the form, so it must not be used after they are gone. Anything the layout gets wrong
// comes out as a LayoutError.
FormLayout ReadForm(QWidget& form, const FormObject& root, const PublishedNames& published)
{
    return FormBuilder(form, published).Build(root);
}
