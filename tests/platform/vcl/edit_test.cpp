// The entry field's key-up event: once for each key let go, however the platform delivers
// a key held down.

#include "platform/vcl/TEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Key {
    QEvent::Type type;
    bool autoRepeat;
};

const Key kPress{QEvent::KeyPress, false};
const Key kRelease{QEvent::KeyRelease, false};
const Key kRepeatedPress{QEvent::KeyPress, true};
const Key kRepeatedRelease{QEvent::KeyRelease, true};

std::vector<Key> Repeated(std::vector<Key> keys, int times)
{
    std::vector<Key> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

std::vector<Key> Joined(std::initializer_list<std::vector<Key>> parts)
{
    std::vector<Key> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(Edit, AKeyLetGoIsOneKeyUpHoweverItsRepeatsCome)
{
    struct Case {
        const char* name;
        std::vector<Key> events;
        int keyUps;
    };
    const Case cases[] = {
        {"pressed and let go", {kPress, kRelease}, 1},
        {"held: repeated presses (detectable repeat)", Joined({{kPress}, Repeated({kPress}, 5), {kRelease}}), 1},
        {"held: repeated presses marked as repeats", Joined({{kPress}, Repeated({kRepeatedPress}, 5), {kRelease}}), 1},
        {"held: release and press pairs marked as repeats",
         Joined({{kPress}, Repeated({kRepeatedRelease, kRepeatedPress}, 5), {kRelease}}), 1},
        {"pressed twice", Repeated({kPress, kRelease}, 2), 2},
        {"let go with no press here", {kRelease}, 0},
    };
    for (const Case& c : cases) {
        TEdit edit;
        std::vector<WORD> keyUps;
        edit.OnKeyUp = [&](TObject*, WORD& key, TShiftState) { keyUps.push_back(key); };
        for (const Key& key : c.events) {
            QKeyEvent event(key.type, Qt::Key_Return, Qt::NoModifier, "\r", key.autoRepeat);
            QApplication::sendEvent(&edit, &event);
        }
        EXPECT_EQ(keyUps, std::vector<WORD>(c.keyUps, VK_RETURN)) << c.name;
    }
}
