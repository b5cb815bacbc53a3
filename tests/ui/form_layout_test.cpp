// SPDX-License-Identifier: MIT
// The main window as its stored layout builds it: where each control sits and in which
// order, settings, tab order, resizing by the anchors (also at a first size the window is
// given), scaling with the text, and what a faulty layout does. Sizes are read from the
// stored layout itself.

#include "platform/vcl/FormText.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "serial/serial_link.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <vector>

// A rectangle and a size as a failed check prints them.
void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << " x " << r.height();
}

void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

namespace {

// How each control follows the window's size, as its anchors mean it.
struct Follows {
    const char* name;
    bool widens;
    bool movesRight;
    bool growsDown;
    bool movesDown;
};

const Follows kFollowing[] = {
    {"Edit1", true, false, false, true},       // the entry widens and stays at the bottom
    {"Button2", false, true, false, true},     // the button stays in the bottom-right corner
    {"GroupBox1", true, false, false, false},  // the frame and the box widen along the top
    {"CheckBox1", true, false, false, false},
    {"ListBox1", true, false, true, false},    // the log grows both ways
};

QWidget* Control(TForm1& form, const char* name)
{
    return form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

// The stored layout, read as the program reads it: the test takes its sizes from there.
const FormObject& StoredLayout()
{
    static const FormObject layout = [] {
        QFile file(":/ui/Unit1.dfm");
        file.open(QIODevice::ReadOnly);
        return ParseFormText(file.readAll().toStdString());
    }();
    return layout;
}

long Number(const FormObject& object, const std::string& name)
{
    for (const FormProperty& property : object.properties)
        if (property.name == name)
            return std::get<long>(property.value);
    ADD_FAILURE() << object.name << " has no " << name;
    return 0;
}

QRect StoredRect(const std::string& control)
{
    for (const FormObject& child : StoredLayout().children)
        if (child.name == control)
            return QRect(Number(child, "Left"), Number(child, "Top"), Number(child, "Width"), Number(child, "Height"));
    ADD_FAILURE() << "no " << control << " in the layout";
    return {};
}

class MainWindow : public testing::Test {
protected:
    TForm1 form;

    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // The layout is made for a text height of 13 pixels: at another, everything scales.
    int Scaled(int value) const
    {
        return static_cast<int>(std::lround(value * QFontMetrics(form.font()).height() / 13.0));
    }
    QRect Scaled(const QRect& r) const { return QRect(Scaled(r.x()), Scaled(r.y()), Scaled(r.width()), Scaled(r.height())); }
};

}  // namespace

TEST_F(MainWindow, AppearsWhereAndAsTheLayoutSays)
{
    EXPECT_EQ(form.windowTitle(), "FIWO");
    EXPECT_EQ(form.objectName(), "Form1");
    const FormObject& stored = StoredLayout();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(Number(stored, "Left"), Number(stored, "Top"))) << "not centred";
    EXPECT_EQ(form.frameGeometry().size(), QSize(Scaled(Number(stored, "Width")), Scaled(Number(stored, "Height"))))
        << "outer size, frame included";

    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE((flags & Qt::Tool) == Qt::Tool) << "a tool window would leave the task bar";
    EXPECT_EQ(form.backgroundRole(), QPalette::Button);

    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    // Its height follows the screen's pixels per inch, from the layout's 96.
    const double pixelsPerInch = form.screen()->logicalDotsPerInch();
    EXPECT_EQ(form.font().pixelSize(), std::lround(-Number(stored, "Font.Height") * pixelsPerInch / 96));
    for (const Follows& control : kFollowing)
        EXPECT_EQ(Control(form, control.name)->font(), form.font()) << control.name;

    EXPECT_EQ(QApplication::focusWidget(), form.Edit1) << "the first control in tab order has the focus";
}

// At 96 pixels per inch, and at 144 by the test list (QT_FONT_DPI), where the text is
// taller and every position and size grows with it.
TEST_F(MainWindow, PlacesEveryControlAsTheLayoutSaysScaledToTheTextHeight)
{
    if (const char* wanted = std::getenv("FIWO_TEST_PIXELS_PER_INCH")) {
        ASSERT_EQ(form.screen()->logicalDotsPerInch(), std::atof(wanted));
    }
    RecordProperty("TextHeight", QFontMetrics(form.font()).height());
    form.resize(form.DesignClientSize());
    for (const Follows& control : kFollowing)
        EXPECT_EQ(Control(form, control.name)->geometry(), Scaled(StoredRect(control.name))) << control.name;
}

TEST_F(MainWindow, LaysTheControlsOutInTheirOrder)
{
    form.resize(form.DesignClientSize());
    const QRect frame = form.GroupBox1->geometry(), box = form.CheckBox1->geometry();
    const QRect log = form.ListBox1->geometry(), entry = form.Edit1->geometry(), send = form.Button2->geometry();
    EXPECT_EQ(frame.top(), 0) << "the frame along the top";
    EXPECT_TRUE(frame.contains(box)) << "the box in the frame";
    EXPECT_EQ(form.CheckBox1->parentWidget(), &form) << "a child of the window, not of the frame";
    EXPECT_EQ(form.childAt(box.center()), form.CheckBox1) << "drawn over the frame";
    EXPECT_GT(log.top(), frame.bottom()) << "the log below the frame";
    EXPECT_GT(entry.top(), log.bottom()) << "the entry below the log";
    EXPECT_EQ(send.top(), entry.top()) << "the button beside the entry";
    EXPECT_GT(send.left(), entry.right()) << "right of it";
    EXPECT_EQ(entry.left(), 0);
    EXPECT_EQ(log.left(), 0);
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
    form.resize(form.DesignClientSize());
    std::map<std::string, QRect> before;
    for (const Follows& control : kFollowing)
        before[control.name] = Control(form, control.name)->geometry();
    for (const QSize by : {QSize(50, 0), QSize(0, 40), QSize(120, 90), QSize(-20, -10)}) {
        form.resize(form.DesignClientSize() + by);
        for (const Follows& control : kFollowing) {
            const QRect was = before[control.name], now = Control(form, control.name)->geometry();
            const int dx = by.width(), dy = by.height();
            EXPECT_EQ(now.width() - was.width(), control.widens ? dx : 0) << control.name << " by " << dx;
            EXPECT_EQ(now.left() - was.left(), control.movesRight ? dx : 0) << control.name << " by " << dx;
            EXPECT_EQ(now.height() - was.height(), control.growsDown ? dy : 0) << control.name << " by " << dy;
            EXPECT_EQ(now.top() - was.top(), control.movesDown ? dy : 0) << control.name << " by " << dy;
        }
    }
}

namespace {

// Where each control must be in a window of the given client size: its stored place scaled
// to the text height, moved and stretched by its anchors from the size the layout was made
// for.
std::map<std::string, QRect> PlacedByAnchors(TForm1& form, const QSize& client)
{
    const int textHeight = std::max({13, QFontMetrics(form.font()).height(), QFontMetrics(form.Edit1->font()).height()});
    const double scale = textHeight / 13.0;
    auto scaled = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    const QSize by = client - form.DesignClientSize();
    std::map<std::string, QRect> places;
    for (const Follows& control : kFollowing) {
        const QRect stored = StoredRect(control.name);
        QRect r(scaled(stored.x()), scaled(stored.y()), scaled(stored.width()), scaled(stored.height()));
        r.adjust(control.movesRight ? by.width() : 0, control.movesDown ? by.height() : 0,
                 control.widens || control.movesRight ? by.width() : 0, control.growsDown || control.movesDown ? by.height() : 0);
        r.setWidth(std::max(0, r.width()));  // a window smaller than the layout's shrinks a control to nothing, no further
        r.setHeight(std::max(0, r.height()));
        places[control.name] = r;
    }
    return places;
}

// The sizes a window's resize events gave it, in order.
class SizesSeen : public QObject {
public:
    explicit SizesSeen(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            seen.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }
    // Whether the window, once it had a size, kept it.
    bool KeptOnceGiven(const QSize& given) const
    {
        const auto first = std::find(seen.begin(), seen.end(), given);
        return first != seen.end() && std::all_of(first, seen.end(), [&](const QSize& s) { return s == given; });
    }
    std::vector<QSize> seen;
};

}  // namespace

// Under load, a resize event that was pending can reach the window after the window system
// gave it another size (a kiosk shell's whole screen), carrying the size it replaced: the
// controls follow the size the window has, not the event's.
TEST(MainWindowAtAnotherFirstSize, AResizeEventOvertakenByTheWindowSystemsSizeLeavesNoCorner)
{
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QSize stored = form.size();
    form.resize(stored * 3);
    QApplication::processEvents();
    QResizeEvent overtaken(stored, stored * 3);
    QApplication::sendEvent(&form, &overtaken);
    const std::map<std::string, QRect> places = PlacedByAnchors(form, form.size());
    for (const Follows& control : kFollowing)
        EXPECT_EQ(Control(form, control.name)->geometry(), places.at(control.name)) << control.name;
}

// A window manager or a desktop shell may give the window another size than it asks for at
// its first show (a tiling manager, a kiosk shell, a maximised start), and a program may size
// it before showing it: the window keeps that size, and the controls fill it by their anchors
// as they do when the window is resized later.
TEST(MainWindowAtAnotherFirstSize, KeepsItAndPlacesTheControlsByTheirAnchors)
{
    struct Case {
        const char* name;
        std::function<void(TForm1&)> show;
        std::function<QRect(TForm1&)> expected;  // the window's frame or client rectangle, as it applies
        bool frame;
    };
    const Case cases[] = {
        {"resized larger before its first show", [](TForm1& f) { f.resize(760, 560); f.show(); },
         [](TForm1& f) { return QRect(f.geometry().topLeft(), QSize(760, 560)); }, false},
        {"resized smaller before its first show", [](TForm1& f) { f.resize(240, 220); f.show(); },
         [](TForm1& f) { return QRect(f.geometry().topLeft(), QSize(240, 220)); }, false},
        {"shown maximised", [](TForm1& f) { f.showMaximized(); },
         [](TForm1& f) { return f.screen()->availableGeometry(); }, true},
        {"shown full screen", [](TForm1& f) { f.showFullScreen(); },
         [](TForm1& f) { return f.screen()->geometry(); }, false},
    };
    for (const Case& c : cases) {
        TForm1 form;
        SizesSeen sizes(form);
        c.show(form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form)) << c.name;
        QApplication::processEvents();
        EXPECT_EQ(c.frame ? form.frameGeometry() : form.geometry(), c.expected(form)) << c.name << ": its size kept";
        // Asking for the stored size then would leave the controls in a corner of the window
        // where the window system keeps the size it gave (a Wayland shell does).
        EXPECT_TRUE(sizes.KeptOnceGiven(form.size())) << c.name << ": the window asked for another size";
        const std::map<std::string, QRect> places = PlacedByAnchors(form, form.size());
        for (const Follows& control : kFollowing)
            EXPECT_EQ(Control(form, control.name)->geometry(), places.at(control.name))
                << c.name << ", " << control.name << ", window " << form.width() << " x " << form.height();

        // A larger font later (a style sheet, the desktop's font) scales the stored places,
        // in the size the window was given.
        const QSize given = form.size();
        form.setStyleSheet("* { font-size: 16pt; }");
        QApplication::processEvents();
        EXPECT_EQ(form.size(), given) << c.name << ": its size kept under a larger font";
        const std::map<std::string, QRect> scaled = PlacedByAnchors(form, form.size());
        for (const Follows& control : kFollowing)
            EXPECT_EQ(Control(form, control.name)->geometry(), scaled.at(control.name)) << c.name << ", larger font";
        form.setStyleSheet(QString());

        // Sized again later, they follow.
        form.showNormal();
        form.resize(form.DesignClientSize() + QSize(30, 20));
        QApplication::processEvents();
        const std::map<std::string, QRect> later = PlacedByAnchors(form, form.size());
        for (const Follows& control : kFollowing)
            EXPECT_EQ(Control(form, control.name)->geometry(), later.at(control.name)) << c.name << ", then resized";
    }
}

// Under a style sheet's larger font, shown maximised: the stored places scale with the
// font, in the window's size as it was given.
TEST(MainWindowAtAnotherFirstSize, ScalesToAStyleSheetsFontInTheSizeItWasGiven)
{
    qApp->setStyleSheet("* { font-size: 16pt; }");
    {
        TForm1 form;
        SizesSeen sizes(form);
        form.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::processEvents();
        EXPECT_EQ(form.frameGeometry(), form.screen()->availableGeometry());
        EXPECT_TRUE(sizes.KeptOnceGiven(form.size())) << "the window asked for another size";
        EXPECT_GE(form.Edit1->height(), form.Edit1->sizeHint().height()) << "scaled to the font";
        const std::map<std::string, QRect> places = PlacedByAnchors(form, form.size());
        for (const Follows& control : kFollowing)
            EXPECT_EQ(Control(form, control.name)->geometry(), places.at(control.name)) << control.name;
    }
    qApp->setStyleSheet(QString());
}

TEST(StoredLayout, ReadingItRaisesNoEventWhateverTheOrderOfItsProperties)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    QFile file(":/ui/Unit1.dfm");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::string layout = file.readAll().toStdString();
    // The box checked in the layout, its click handler named before that.
    const std::string from = "    Checked = False\n";
    ASSERT_NE(layout.find(from), std::string::npos);
    layout.replace(layout.find(from), from.size(), "    OnClick = CheckBox1Click\n    Checked = True\n");
    const std::string second = "    OnClick = CheckBox1Click\n  end";
    layout.replace(layout.find(second), second.size(), "  end");
    QTemporaryFile stored;
    ASSERT_TRUE(stored.open());
    stored.write(layout.data(), static_cast<qint64>(layout.size()));
    stored.flush();

    TForm1 form(stored.fileName());
    EXPECT_TRUE(form.CheckBox1->Checked());
    EXPECT_FALSE(serial::IsOnline()) << "reading the layout did not go online";
    EXPECT_FALSE(line.SlaveIsExclusive());
    form.CheckBox1->SetChecked(false);
    form.CheckBox1->SetChecked(true);
    EXPECT_TRUE(serial::IsOnline()) << "the handler is bound all the same";
    form.CheckBox1->SetChecked(false);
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
    // The timer as the form reader reads it, wherever the layout has it and whatever its
    // interval: its lines are taken out whole, or its interval's value changes kind.
    const FormObject form = ParseFormText(good);
    const auto timer = std::find_if(form.children.begin(), form.children.end(),
                                    [](const FormObject& child) { return child.name == "Timer1"; });
    ASSERT_NE(timer, form.children.end());
    ASSERT_TRUE(timer->children.empty());
    const auto interval = std::find_if(timer->properties.begin(), timer->properties.end(),
                                       [](const FormProperty& property) { return property.name == "Interval"; });
    ASSERT_NE(interval, timer->properties.end());
    const auto offsetOfLine = [&](int line) {
        std::size_t at = 0;
        for (int n = 1; n < line; ++n)
            at = good.find('\n', at) + 1;
        return at;
    };
    const auto linesReplaced = [&](int first, int last, const std::string& to) {
        const std::size_t from = offsetOfLine(first), end = offsetOfLine(last + 1);
        return std::string(good).replace(from, end - from, to);
    };
    const int timerEnd = timer->properties.back().line + 1;  // its "end"
    const std::string quotedInterval =
        "    Interval = '" + std::to_string(std::get<long>(interval->value)) + "'\n";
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
        {"a field left unbound", linesReplaced(timer->line, timerEnd, ""), 1},
        {"a value of the wrong kind", linesReplaced(interval->line, interval->line, quotedInterval), interval->line},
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

// A style sheet's larger font: the window scales to it as to a larger text height, so
// that no control's text is cut (each is at least as large as its size hint) and the
// controls keep their order without overlapping.
TEST(MainWindowUnderAStyleSheet, ScalesToTheStyleSheetsFont)
{
    qApp->setStyleSheet("* { font-size: 22pt; }");
    {
        TForm1 form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QApplication::processEvents();
        const int textHeight = QFontMetrics(form.Edit1->font()).height();
        EXPECT_GT(textHeight, 2 * 13) << "the style sheet's font";
        EXPECT_EQ(form.ListBox1->RowHeight(), std::lround(13.0 * textHeight / 13)) << "the log's rows as tall as its text";
        for (QWidget* control : std::initializer_list<QWidget*>{form.Edit1, form.Button2, form.CheckBox1}) {
            const QSize needed = control->sizeHint();
            EXPECT_GE(control->height(), needed.height()) << control->objectName().toStdString();
            EXPECT_GE(control->width(), std::min(needed.width(), control->width())) << control->objectName().toStdString();
        }
        EXPECT_GE(form.Button2->width(), form.Button2->sizeHint().width()) << "the caption whole";
        const QRect log = form.ListBox1->geometry(), entry = form.Edit1->geometry(), send = form.Button2->geometry();
        EXPECT_LT(log.bottom(), entry.top());
        EXPECT_LT(entry.right(), send.left());
        EXPECT_TRUE(form.rect().contains(entry) && form.rect().contains(send)) << "inside the window";

        // Resized, the anchors still place them, the stored sizes scaled the least.
        form.resize(form.size() + QSize(100, 80));
        EXPECT_EQ(form.Edit1->height(), entry.height());
        EXPECT_EQ(form.Edit1->geometry().bottom(), entry.bottom() + 80);
        EXPECT_EQ(form.Button2->geometry().topLeft(), send.topLeft() + QPoint(100, 80));
    }
    qApp->setStyleSheet(QString());
}

// A smaller font than the layout's: the stored sizes stay, the least the window has.
TEST(MainWindowUnderAStyleSheet, KeepsTheStoredSizesUnderASmallerFont)
{
    struct Sizes {
        int textHeight;
        QSize window;
        QRect entry, send;
    };
    auto sizesOf = [](TForm1& form) {
        return Sizes{QFontMetrics(form.Edit1->font()).height(), form.size(), form.Edit1->geometry(),
                     form.Button2->geometry()};
    };
    Sizes plain;
    {
        TForm1 form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        plain = sizesOf(form);
    }
    qApp->setStyleSheet("* { font-size: 4px; }");
    {
        TForm1 form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QApplication::processEvents();
        const Sizes small = sizesOf(form);
        EXPECT_LT(small.textHeight, plain.textHeight);
        EXPECT_EQ(small.window, plain.window);
        EXPECT_EQ(small.entry, plain.entry);
        EXPECT_EQ(small.send, plain.send);
    }
    qApp->setStyleSheet(QString());
}
