// The main window as its stored layout builds it: geometry, settings, tab order,
// resizing, scaling, and what a faulty layout does.

#include "ui/Unit1.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct ControlPlace {
    const char* name;
    QRect rect;  // at 96 pixels per inch, text height 13, in the client the layout was made for
    bool stretchesRight;
    bool movesRight;
    bool stretchesDown;
    bool movesDown;
};

const ControlPlace kPlaces[] = {
    {"Edit1", QRect(0, 248, 185, 20), true, false, false, true},
    {"Button2", QRect(192, 248, 75, 20), false, true, false, true},
    {"GroupBox1", QRect(0, 0, 265, 41), true, false, false, false},
    {"CheckBox1", QRect(80, 16, 97, 17), true, false, false, false},
    {"ListBox1", QRect(0, 48, 265, 193), true, false, true, false},
};

QWidget* Control(TForm1& form, const char* name)
{
    return form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

class MainWindow : public testing::Test {
protected:
    TForm1 form;

    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    double Scale() const { return QFontMetrics(form.font()).height() / 13.0; }
    int Scaled(int value) const { return static_cast<int>(std::lround(value * Scale())); }
    QRect Scaled(const QRect& r) const { return QRect(Scaled(r.x()), Scaled(r.y()), Scaled(r.width()), Scaled(r.height())); }
};

}  // namespace

TEST_F(MainWindow, AppearsWhereAndAsTheLayoutSays)
{
    EXPECT_EQ(form.windowTitle(), "FIWO");
    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(230, 140));
    EXPECT_EQ(form.frameGeometry().size(), QSize(Scaled(277), Scaled(304))) << "outer size, frame included";

    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE((flags & Qt::Tool) == Qt::Tool) << "a tool window would leave the task bar";
    EXPECT_EQ(form.backgroundRole(), QPalette::Button);

    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    const double pixelsPerInch = form.screen()->logicalDotsPerInch();
    EXPECT_EQ(form.font().pixelSize(), std::lround(11 * pixelsPerInch / 96));
    for (const ControlPlace& place : kPlaces)
        EXPECT_EQ(Control(form, place.name)->font(), form.font()) << place.name;

    EXPECT_EQ(QApplication::focusWidget(), form.Edit1) << "the first control in tab order has the focus";
}

TEST_F(MainWindow, PlacesEveryControlAsTheLayoutSays)
{
    form.resize(form.DesignClientSize());
    for (const ControlPlace& place : kPlaces) {
        QWidget* control = Control(form, place.name);
        ASSERT_NE(control, nullptr) << place.name;
        EXPECT_EQ(control->geometry(), Scaled(place.rect)) << place.name;
    }
    EXPECT_EQ(form.CheckBox1->parentWidget(), &form) << "a child of the window, not of the frame";
    EXPECT_EQ(form.childAt(form.CheckBox1->geometry().center()), form.CheckBox1) << "drawn over the frame";
}

TEST_F(MainWindow, StartsWithTheControlsSettings)
{
    EXPECT_EQ(form.Edit1->Text(), "");
    EXPECT_EQ(form.Edit1->accessibleName(), "Message");
    EXPECT_EQ(form.ListBox1->accessibleName(), "Conversation");
    EXPECT_EQ(form.Button2->text(), "Poslat");
    EXPECT_FALSE(form.Button2->isDefault());
    EXPECT_FALSE(form.Button2->autoDefault());
    EXPECT_EQ(form.GroupBox1->title(), "Status");
    EXPECT_EQ(form.GroupBox1->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(form.GroupBox1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) << "holds no controls";
    EXPECT_EQ(form.CheckBox1->Caption(), "Offline");
    EXPECT_FALSE(form.CheckBox1->Checked());
    EXPECT_FALSE(form.CheckBox1->isTristate());
    EXPECT_EQ(form.ListBox1->Count(), 0);
    EXPECT_EQ(form.Timer1->interval(), 500);
    EXPECT_TRUE(form.Timer1->isActive());

    for (const char* line : {"zebra", "apple", "mango"})
        form.ListBox1->Append(line);
    EXPECT_EQ(form.ListBox1->Line(0), "zebra") << "unsorted";
    EXPECT_EQ(form.ListBox1->LineRect(1), QRect(0, Scaled(13), form.ListBox1->viewport()->width(), Scaled(13)))
        << "item height";
    EXPECT_EQ(form.ListBox1->Selected(), -1);
    for (int row : {2, 0}) {
        QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, form.ListBox1->LineRect(row).center());
        EXPECT_EQ(form.ListBox1->Selected(), row) << "one selection at a time";
    }
}

TEST_F(MainWindow, TabMovesTheFocusThroughTheControlsInOrder)
{
    ASSERT_EQ(QApplication::focusWidget(), form.Edit1);
    const QWidget* expected[] = {form.Button2, form.CheckBox1, form.ListBox1, form.Edit1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindow, ControlsFollowTheWindowsSizeByTheirAnchors)
{
    struct Growth {
        const char* name;
        QSize by;
    };
    for (const Growth& growth : {Growth{"wider", QSize(50, 0)}, Growth{"taller", QSize(0, 40)},
                                 Growth{"both", QSize(120, 90)}, Growth{"narrower", QSize(-20, -10)}}) {
        form.resize(form.DesignClientSize() + growth.by);
        for (const ControlPlace& place : kPlaces) {
            QRect expected = Scaled(place.rect);
            const int dx = growth.by.width(), dy = growth.by.height();
            expected.adjust(place.movesRight ? dx : 0, place.movesDown ? dy : 0,
                            place.stretchesRight || place.movesRight ? dx : 0,
                            place.stretchesDown || place.movesDown ? dy : 0);
            EXPECT_EQ(Control(form, place.name)->geometry(), expected) << growth.name << ": " << place.name;
        }
    }
}

TEST_F(MainWindow, ScalesWithThePixelsPerInchAndTheTextHeight)
{
    // Run at 96 and at 144 pixels per inch (QT_FONT_DPI) by the test list.
    if (const char* wanted = std::getenv("FIWO_TEST_PIXELS_PER_INCH")) {
        ASSERT_EQ(form.screen()->logicalDotsPerInch(), std::atof(wanted));
    }
    const QFont font = form.font();
    const int textHeight = QFontMetrics(font).height();
    RecordProperty("TextHeight", textHeight);
    EXPECT_EQ(form.DesignClientSize(), QSize(Scaled(269), Scaled(280)));
    form.resize(form.DesignClientSize());
    for (const ControlPlace& place : kPlaces) {
        const QRect r = place.rect;
        const auto scale = [&](int v) { return static_cast<int>(std::lround(v * textHeight / 13.0)); };
        EXPECT_EQ(Control(form, place.name)->geometry(), QRect(scale(r.x()), scale(r.y()), scale(r.width()), scale(r.height())))
            << place.name << " at text height " << textHeight;
    }
}

TEST(StoredLayout, AFaultyLayoutFailsNamingItsLine)
{
    const std::string good = [] {
        QFile file(":/ui/Unit1.dfm");
        file.open(QIODevice::ReadOnly);
        return file.readAll().toStdString();
    }();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const auto lineOf = [&](const std::string& what) {
        return 1 + static_cast<int>(std::count(good.begin(), good.begin() + good.find(what), '\n'));
    };
    struct Case {
        const char* name;
        std::string layout;
        int line;
    };
    const Case cases[] = {
        {"unknown class", replaced("Button2: TButton", "Button2: TBitBtn"), lineOf("Button2: TButton")},
        {"unknown property", replaced("    ItemHeight = 13", "    ItemHight = 13"), lineOf("ItemHeight = 13")},
        {"unknown handler", replaced("OnClick = Button2Click", "OnClick = Button3Click"), lineOf("OnClick = Button2Click")},
        {"handler of the wrong kind", replaced("OnClick = Button2Click", "OnClick = Edit1KeyUp"), lineOf("OnClick = Button2Click")},
        {"field of another class", replaced("Edit1: TEdit", "Edit1: TListBox"), lineOf("Edit1: TEdit")},
        {"no such field", replaced("object Timer1: TTimer", "object Timer2: TTimer"), lineOf("object Timer1")},
        {"a field left unbound", replaced("  object Timer1: TTimer\n    Interval = 500\n    Enabled = True\n    OnTimer = Timer1Timer\n  end\n", ""), 1},
        {"a value of the wrong kind", replaced("Interval = 500", "Interval = '500'"), lineOf("Interval = 500")},
        {"an unterminated string", replaced("Caption = 'Poslat'", "Caption = 'Poslat"), lineOf("Caption = 'Poslat'")},
        {"a missing end", good.substr(0, good.rfind("end")), 1},
    };
    for (const Case& c : cases) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(c.layout.data(), static_cast<qint64>(c.layout.size()));
        file.flush();
        try {
            TForm1 form(file.fileName());
            ADD_FAILURE() << c.name << ": the layout was taken";
        } catch (const LayoutError& error) {
            EXPECT_EQ(error.Line(), c.line) << c.name << ": " << error.what();
        }
    }
}
