#include "FormReader.h"

#include "TButton.h"
#include "TCheckBox.h"
#include "TEdit.h"
#include "TGroupBox.h"
#include "TListBox.h"
#include "TTimer.h"

#include <set>

namespace {

[[noreturn]] void Fail(const FormProperty& property, const std::string& what)
{
    throw LayoutError(property.line, property.name + ": " + what);
}

long IntegerOf(const FormProperty& property)
{
    if (const long* value = std::get_if<long>(&property.value))
        return *value;
    Fail(property, "an integer expected");
}

std::string StringOf(const FormProperty& property)
{
    if (const std::string* value = std::get_if<std::string>(&property.value))
        return *value;
    Fail(property, "a string expected");
}

std::string IdentifierOf(const FormProperty& property)
{
    if (const Identifier* value = std::get_if<Identifier>(&property.value))
        return value->name;
    Fail(property, "a name expected");
}

bool BooleanOf(const FormProperty& property)
{
    const std::string name = IdentifierOf(property);
    if (name == "True" || name == "False")
        return name == "True";
    Fail(property, "True or False expected");
}

// An identifier that must be one of a few, the ones this program supports.
std::string OneOf(const FormProperty& property, std::initializer_list<const char*> allowed)
{
    const std::string name = IdentifierOf(property);
    for (const char* candidate : allowed)
        if (name == candidate)
            return name;
    Fail(property, "unsupported value " + name);
}

int AnchorsOf(const FormProperty& property)
{
    const IdentifierSet* names = std::get_if<IdentifierSet>(&property.value);
    if (!names)
        Fail(property, "a set of anchors expected");
    int anchors = 0;
    for (const std::string& name : *names) {
        if (name == "akLeft")
            anchors |= akLeft;
        else if (name == "akTop")
            anchors |= akTop;
        else if (name == "akRight")
            anchors |= akRight;
        else if (name == "akBottom")
            anchors |= akBottom;
        else
            Fail(property, "unknown anchor " + name);
    }
    return anchors;
}

template <typename Handler>
const Handler& HandlerOf(const FormProperty& property, const std::map<std::string, Handler>& handlers)
{
    const std::string name = IdentifierOf(property);
    const auto found = handlers.find(name);
    if (found == handlers.end())
        Fail(property, "the form has no handler " + name + " of this kind");
    return found->second;
}

}  // namespace

// The friend of TForm that fills in its placements and window properties.
class FormBuilder {
public:
    FormBuilder(TForm& form, const PublishedNames& published) : form_(form), published_(published) {}

    void Build(const FormObject& root)
    {
        if (root.className != published_.className)
            throw LayoutError(root.line, "the layout is of " + root.className + ", not " + published_.className);
        form_.setObjectName(QString::fromStdString(root.name));
        for (const FormProperty& property : root.properties)
            SetFormProperty(property);
        for (const FormObject& child : root.children)
            AddComponent(child);
        for (const auto& [name, bind] : published_.fields)
            if (!bound_.count(name))
                throw LayoutError(root.line, "the layout has no component for the field " + name);
        form_.FinishLayout(fontHeight_, fontName_);
    }

private:
    void SetFormProperty(const FormProperty& p)
    {
        const std::string& name = p.name;
        if (name == "Left")
            form_.designPosition_.setX(IntegerOf(p));
        else if (name == "Top")
            form_.designPosition_.setY(IntegerOf(p));
        else if (name == "Width")
            form_.designOuter_.setWidth(IntegerOf(p));
        else if (name == "Height")
            form_.designOuter_.setHeight(IntegerOf(p));
        else if (name == "Caption")
            form_.setWindowTitle(FromAnsi(StringOf(p)));
        else if (name == "BorderStyle")
            OneOf(p, {"bsSizeToolWin"});
        else if (name == "Color")
            OneOf(p, {"clBtnFace"});
        else if (name == "Font.Charset")
            OneOf(p, {"DEFAULT_CHARSET"});
        else if (name == "Font.Color")
            OneOf(p, {"clWindowText"});
        else if (name == "Font.Height")
            fontHeight_ = static_cast<int>(IntegerOf(p));
        else if (name == "Font.Name")
            fontName_ = FromAnsi(StringOf(p));
        else if (name == "Font.Style") {
            if (!std::holds_alternative<IdentifierSet>(p.value) || !std::get<IdentifierSet>(p.value).empty())
                Fail(p, "only the plain style [] is supported");
        } else if (name == "PixelsPerInch") {
            if (IntegerOf(p) != TForm::kDesignPixelsPerInch)
                Fail(p, "the layout must be made at 96 pixels per inch");
        } else if (name == "TextHeight") {
            if (IntegerOf(p) != TForm::kDesignTextHeight)
                Fail(p, "the layout must be made for a text height of 13");
        } else
            Fail(p, "unknown property of the form");
    }

    void AddComponent(const FormObject& object)
    {
        if (!object.children.empty())
            throw LayoutError(object.children.front().line, object.name + " cannot hold components");
        QObject* component = Create(object);
        component->setObjectName(QString::fromStdString(object.name));

        const auto field = published_.fields.find(object.name);
        if (field == published_.fields.end())
            throw LayoutError(object.line, "the form has no field " + object.name);
        if (!bound_.insert(object.name).second)
            throw LayoutError(object.line, "a second component named " + object.name);
        if (!field->second(component))
            throw LayoutError(object.line, "the field " + object.name + " is not of class " + object.className);

        if (auto* timer = dynamic_cast<TTimer*>(component)) {
            timer->SetEnabled(true);  // a timer runs from its creation unless told otherwise
            for (const FormProperty& property : object.properties)
                SetTimerProperty(*timer, property);
            return;
        }
        auto* control = static_cast<QWidget*>(component);
        form_.placements_.push_back({control, QRect(0, 0, 0, 0)});
        for (const FormProperty& property : object.properties)
            SetControlProperty(form_.placements_.back(), property);
        control->show();
    }

    QObject* Create(const FormObject& object)
    {
        const std::string& c = object.className;
        if (c == "TEdit")
            return new TEdit(&form_);
        if (c == "TButton") {
            auto* button = new TButton(&form_);
            button->setAutoDefault(false);
            return button;
        }
        if (c == "TCheckBox")
            return new TCheckBox(&form_);
        if (c == "TGroupBox")
            return new TGroupBox(&form_);
        if (c == "TListBox")
            return new TListBox(&form_);
        if (c == "TTimer")
            return new TTimer(&form_);
        throw LayoutError(object.line, "unknown class " + c);
    }

    void SetTimerProperty(TTimer& timer, const FormProperty& p)
    {
        if (p.name == "Interval")
            timer.SetInterval(static_cast<int>(IntegerOf(p)));
        else if (p.name == "Enabled")
            timer.SetEnabled(BooleanOf(p));
        else if (p.name == "OnTimer")
            timer.OnTimer = HandlerOf(p, published_.notifyHandlers);
        else
            Fail(p, "unknown property of TTimer");
    }

    void SetControlProperty(TForm::Placement& placement, const FormProperty& p)
    {
        QWidget* control = placement.control;
        const std::string& name = p.name;
        if (name == "Left")
            placement.rect.moveLeft(IntegerOf(p));
        else if (name == "Top")
            placement.rect.moveTop(IntegerOf(p));
        else if (name == "Width")
            placement.rect.setWidth(IntegerOf(p));
        else if (name == "Height")
            placement.rect.setHeight(IntegerOf(p));
        else if (name == "Anchors")
            placement.anchors = AnchorsOf(p);
        else if (name == "TabOrder")
            placement.tabOrder = static_cast<int>(IntegerOf(p));
        else if (name == "AccessibleName")  // what screen readers call a control without a caption
            control->setAccessibleName(FromAnsi(StringOf(p)));
        else if (!SetClassProperty(control, p))
            Fail(p, "unknown property of " + std::string(control->metaObject()->className()));
    }

    // The properties particular to one class of control; false for one it does not have.
    bool SetClassProperty(QWidget* control, const FormProperty& p)
    {
        const std::string& name = p.name;
        if (auto* edit = dynamic_cast<TEdit*>(control)) {
            if (name == "Text")
                edit->SetText(StringOf(p));
            else if (name == "OnKeyUp")
                edit->OnKeyUp = HandlerOf(p, published_.keyHandlers);
            else
                return false;
        } else if (auto* button = dynamic_cast<TButton*>(control)) {
            if (name == "Caption")
                button->SetCaption(StringOf(p));
            else if (name == "Default")
                button->setDefault(BooleanOf(p));
            else if (name == "OnClick")
                button->OnClick = HandlerOf(p, published_.notifyHandlers);
            else
                return false;
        } else if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            if (name == "Caption")
                box->SetCaption(StringOf(p));
            else if (name == "Checked")
                box->setChecked(BooleanOf(p));
            else if (name == "AllowGrayed")
                box->setTristate(BooleanOf(p));
            else if (name == "OnClick")
                box->OnClick = HandlerOf(p, published_.notifyHandlers);
            else
                return false;
        } else if (auto* frame = dynamic_cast<TGroupBox*>(control)) {
            if (name == "Caption")
                frame->SetCaption(StringOf(p));
            else
                return false;
        } else if (auto* list = dynamic_cast<TListBox*>(control)) {
            if (name == "ItemHeight")
                list->SetItemHeight(static_cast<int>(IntegerOf(p)));
            else if (name == "Sorted") {
                if (BooleanOf(p))
                    Fail(p, "a sorted list is not supported");
            }
            else
                return false;
        } else {
            return false;
        }
        return true;
    }

    TForm& form_;
    const PublishedNames& published_;
    std::set<std::string> bound_;
    int fontHeight_ = -11;
    QString fontName_ = "MS Sans Serif";
};

void ReadForm(TForm& form, const FormObject& root, const PublishedNames& published)
{
    FormBuilder(form, published).Build(root);
}
