// The plain models of the platform layer: input scripts, the menu model,
// dialogs, key names, and script answers on the headless back-end.
#include "platform/dialog_model.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "platform/input_script.h"
#include "platform/menu_model.h"
#include "platform/pad.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrel::platform {
namespace {

// Thirteen action lines give seventeen events: press, click and tap each become a down and an up,
// while comment and blank lines give none.
TEST(InputScript, EveryActionParses)
{
    InputScript script;
    const auto problem = ParseInputScript("# a comment\n"
                                          "\n"
                                          "10 key press RETURN\n"
                                          "1500ms mouse move 12 34\n"
                                          "2.5s mouse click right\n"
                                          "20 wheel -2\n"
                                          "21 text あい\n"
                                          "22 command 40003\n"
                                          "23 close\n"
                                          "24 box yes\n"
                                          "25 dialog 110 text 1001 a comment\n"
                                          "26 dialog 102 select 1000 2\n"
                                          "27 capture title\n"
                                          "28 mouse tap left\n"
                                          "3s key tap ESCAPE\n",
        script);
    ASSERT_FALSE(problem) << problem->line << ": " << problem->message;
    using Kind = ScriptEvent::Kind;
    std::vector<Kind> kinds;
    for (const ScriptEvent& e : script.events)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::KeyDown, Kind::KeyUp, Kind::MouseMove, Kind::MouseDown, Kind::MouseUp,
                         Kind::Wheel, Kind::Text, Kind::Command, Kind::Close, Kind::BoxAnswer, Kind::DialogText,
                         Kind::DialogSelect, Kind::Capture, Kind::MouseDown, Kind::MouseUp, Kind::KeyDown,
                         Kind::KeyUp}));
    EXPECT_EQ(script.events[0].a, dik::Return);
    EXPECT_EQ(script.events[1].when, 11); // a press is up one frame later
    // A time with a unit counts milliseconds rather than frames: 1500ms is 1500 and 2.5s is 2500,
    // while a bare number such as 10 is a frame.
    EXPECT_FALSE(script.events[2].atFrame);
    EXPECT_EQ(script.events[2].when, 1500);
    EXPECT_EQ(script.events[3].when, 2500);
    // The up of the click at 2500 comes 17 ms after its down.
    EXPECT_EQ(script.events[4].when, 2517); // a click lasts one frame's time
    EXPECT_EQ(script.events[6].text, u"あい");
    // All the words after the control id form the text, so both words of "a comment" are kept.
    EXPECT_EQ(script.events[10].text, u"a comment");
    // The entry index of a select, 2 here, is held in c.
    EXPECT_EQ(script.events[11].c, 2);
    // A tap is down and up at the same moment, inside one frame.
    EXPECT_EQ(script.events[13].when, 28);
    EXPECT_EQ(script.events[14].when, 28);
    EXPECT_EQ(script.events[15].when, 3000);
    EXPECT_EQ(script.events[16].when, 3000);
    EXPECT_EQ(script.events[16].a, dik::Escape);
}

TEST(InputScript, ControllerEventsParse)
{
    InputScript script;
    const auto problem = ParseInputScript("1 pad down a\n"
                                          "2 pad up A\n"
                                          "3 pad tap START\n"
                                          "4 pad press dpleft\n"
                                          "5 pad axis LEFTX -32768\n"
                                          "6 pad axis righttrigger 32767\n",
        script);
    ASSERT_FALSE(problem) << problem->line << ": " << problem->message;
    using Kind = ScriptEvent::Kind;
    std::vector<Kind> kinds;
    for (const ScriptEvent& e : script.events)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::PadDown, Kind::PadUp, Kind::PadDown, Kind::PadUp, Kind::PadDown,
                         Kind::PadUp, Kind::PadAxis, Kind::PadAxis}));
    // Button names are read regardless of case: "a" and "A" both give PadButton::A.
    EXPECT_EQ(script.events[0].a, static_cast<int>(PadButton::A));
    EXPECT_EQ(script.events[2].a, static_cast<int>(PadButton::Start));
    EXPECT_EQ(script.events[3].when, 3); // a tap: up at once
    EXPECT_EQ(script.events[4].a, static_cast<int>(PadButton::DpadLeft));
    EXPECT_EQ(script.events[5].when, 5); // a press: up a frame later
    EXPECT_EQ(script.events[6].a, static_cast<int>(PadAxis::LeftX));
    EXPECT_EQ(script.events[6].b, -32768);
    EXPECT_EQ(script.events[7].a, static_cast<int>(PadAxis::RightTrigger));
    EXPECT_EQ(script.events[7].b, 32767);

    // Played on the headless back-end: the controller holds what it says,
    // and each press is an event of its own.
    HeadlessPlatform platform;
    // Each pass reads the controller, drains the events, then ends the frame, so the reads of
    // frame N show the script lines timed up to N.
    platform.SetInputScript(script);
    std::vector<std::string> seen;
    for (int frame = 0; frame <= 6; ++frame) {
        PadState pad;
        platform.Input().ReadPad(pad);
        Event event;
        while (platform.GetEvents().PollEvent(event)) {
            if (event.type == EventType::PadButtonDown)
                seen.push_back("down " + std::string(PadButtonName(static_cast<PadButton>(event.key))));
        }
        std::string held;
        for (std::size_t i = 0; i < kPadButtons; ++i) {
            if (pad.buttons[i])
                held += std::string(PadButtonName(static_cast<PadButton>(i))) + " ";
        }
        seen.push_back(std::to_string(frame) + ": " + held + std::to_string(pad.Axis(PadAxis::LeftX)) + " " +
            std::to_string(pad.Axis(PadAxis::RightTrigger)));
        platform.GetDisplay().EndFrame();
    }
    // The START tap at frame 3 goes down and up inside one frame, yet that frame's read still
    // shows it held. Axis values stay where they were last set, so LeftX is still -32768 at frame
    // 6. Each "down" entry comes before its frame's line because that line is built after the
    // events are drained.
    EXPECT_EQ(seen, (std::vector<std::string>{"0: 0 0", "down A", "1: A 0 0", "2: 0 0", "down START", "3: START 0 0",
                        "down DPLEFT", "4: DPLEFT 0 0", "5: -32768 0", "6: -32768 32767"}));
}

// Each bad line must report its own 1-based line number, and its message must contain the expected
// text.
TEST(InputScript, MistakesNameTheirLine)
{
    struct Case {
        const char* text;
        std::int32_t line;
        const char* message;
    };
    const Case cases[] = {
        {"10 key down NOSUCH\n", 1, "unknown key \"NOSUCH\""},
        {"\nsoon close\n", 2, "bad time \"soon\""},
        {"-5 close\n", 1, "bad time"},
        {"1 mouse move 1\n", 1, "expected: mouse move X Y"},
        {"1 mouse tip left\n", 1, "expected: mouse down|up|click|tap"},
        {"1 pad down Z\n", 1, "unknown controller button \"Z\""},
        {"1 pad hit A\n", 1, "expected: pad down|up|press|tap"},
        {"1 pad axis LEFTZ 0\n", 1, "expected: pad axis"},
        {"1 pad axis LEFTX 40000\n", 1, "expected: pad axis"},
        {"1 box maybe\n", 1, "expected: box"},
        {"1 capture ../evil\n", 1, "a plain file name"},
        {"1 dance\n", 1, "unknown action \"dance\""},
        {"1\n", 1, "expected WHEN ACTION"},
    };
    for (const Case& c : cases) {
        InputScript script;
        const auto problem = ParseInputScript(c.text, script);
        // ASSERT rather than EXPECT, because the next lines dereference problem, which is empty
        // when a case wrongly parses.
        ASSERT_TRUE(problem) << c.text;
        EXPECT_EQ(problem->line, c.line) << c.text;
        EXPECT_NE(problem->message.find(c.message), std::string::npos) << problem->message;
    }
}

// The indented example blocks of a Markdown file, each with its first line.
std::vector<std::pair<int, std::string>> ExampleBlocks(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::pair<int, std::string>> blocks;
    std::string line, previous;
    bool inBlock = false;
    for (int number = 1; std::getline(in, line); ++number) {
        const bool indented = line.starts_with("    ");
        // An indented line opens a block only after a blank line, so an indented line right after
        // text is not taken as an example. Once a block is open, it runs until a non-empty
        // unindented line; blank lines inside it keep it open but are not added.
        if (indented && (inBlock || previous.empty())) {
            if (!inBlock)
                blocks.push_back({number, {}});
            // substr(4) drops the four-space indent, so the parser sees each line as the script
            // would be written.
            blocks.back().second += line.substr(4) + "\n";
            inBlock = true;
        } else if (!line.empty()) {
            inBlock = false;
        }
        previous = line;
    }
    return blocks;
}

TEST(InputScript, TheExamplesOfItsDocumentParse)
{
    const auto blocks = ExampleBlocks(std::filesystem::path(KESTREL_SOURCE_DIR) / "docs" / "input-script.md");
    ASSERT_GE(blocks.size(), 3u) << "the examples of docs/input-script.md were not found";
    bool answers = false;
    for (const auto& [line, text] : blocks) {
        InputScript script;
        const auto problem = ParseInputScript(text, script);
        EXPECT_FALSE(problem) << "docs/input-script.md:" << line + (problem ? problem->line - 1 : 0) << ": "
                              << (problem ? problem->message : "");
        EXPECT_FALSE(script.events.empty()) << "docs/input-script.md:" << line;
        for (const ScriptEvent& event : script.events)
            answers = answers || event.kind == ScriptEvent::Kind::BoxAnswer;
    }
    // At least one example in the document must contain a box answer.
    EXPECT_TRUE(answers) << "an example of answers";
    // As the document says: an answer needs its time like any other line.
    InputScript script;
    const auto problem = ParseInputScript("box yes\n", script);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->message.find("bad time"), std::string::npos) << problem->message;
}

TEST(MenuModel, FindsEnablesChecksAndShowsLabels)
{
    MenuModel menu({MenuItem::Popup(u"システム",
                        {MenuItem::Command(1, u"終了(&X)"),
                            MenuItem::Popup(u"速度", {MenuItem::Radio(10, u"a"), MenuItem::Radio(11, u"b")})}),
        MenuItem::Popup(u"デバッグ", {MenuItem::Command(2, u"x")})});
    // Enable that changes an item raises the revision; on an unknown id such as 99 it returns
    // false.
    const std::uint64_t revision = menu.Revision();
    EXPECT_TRUE(menu.Enable(11, false));
    EXPECT_FALSE(menu.IsEnabled(11));
    EXPECT_GT(menu.Revision(), revision);
    EXPECT_FALSE(menu.Enable(99, false));
    // CheckRadio(first, last, chosen) checks chosen and unchecks the rest of first..last, as the
    // second call shows by clearing 11.
    menu.CheckRadio(10, 11, 11);
    EXPECT_TRUE(menu.IsChecked(11));
    menu.CheckRadio(10, 11, 10);
    EXPECT_TRUE(menu.IsChecked(10));
    EXPECT_FALSE(menu.IsChecked(11));
    // Index 1 is the second top-level popup, デバッグ, so its command 2 can no longer be found; there
    // is no popup at index 5.
    EXPECT_TRUE(menu.RemovePopup(1));
    EXPECT_EQ(menu.Find(2), nullptr);
    EXPECT_FALSE(menu.RemovePopup(5));
    // A lone & marker is dropped, && becomes a literal &, and a trailing lone & is dropped.
    EXPECT_EQ(MenuModel::DisplayLabel(u"終了(&X)"), u"終了(X)");
    EXPECT_EQ(MenuModel::DisplayLabel(u"A && B&"), u"A & B");
}

// Dialog 7 holds list 100 with two entries and none chosen (-1), edit 200 of at most 4 characters,
// slider 300 over 0 to 10, radios 401 and 402 in group 1, the OK button and a disabled button 500.
class ChoiceDialog : public Dialog {
public:
    ChoiceDialog() : Dialog(7, u"choose")
    {
        Add({.id = 100, .kind = ControlKind::ListBox, .items = {u"a", u"b"}, .value = -1});
        Add({.id = 200, .kind = ControlKind::Edit, .maxLength = 4});
        Add({.id = 300, .kind = ControlKind::Slider, .minimum = 0, .maximum = 10});
        Add({.id = 401, .kind = ControlKind::Radio, .group = 1});
        Add({.id = 402, .kind = ControlKind::Radio, .group = 1});
        Add({.id = kIdOk, .kind = ControlKind::Button, .label = u"OK"});
        Add({.id = 500, .kind = ControlKind::Button, .label = u"off", .enabled = false});
    }
    // Records each notified id before the base handles it, so the test can check which changes
    // notified and in what order.
    void OnCommand(std::int32_t id, Notification notification) override
    {
        commands.push_back(id);
        Dialog::OnCommand(id, notification);
    }
    std::vector<std::int32_t> commands;
};

TEST(DialogModel, ControlsChangeAndReportAsADialogProcedureExpects)
{
    ChoiceDialog dialog;
    EXPECT_TRUE(dialog.Select(100, 1));
    EXPECT_FALSE(dialog.Select(100, 2)); // no such entry
    EXPECT_TRUE(dialog.SetText(200, u"abcdef"));
    EXPECT_EQ(dialog.Control(200)->text, u"abcd"); // cut to its length
    EXPECT_TRUE(dialog.SetValue(300, 40));
    EXPECT_EQ(dialog.Control(300)->value, 10); // held to its range
    EXPECT_TRUE(dialog.Press(402));
    EXPECT_TRUE(dialog.Press(401));
    EXPECT_EQ(dialog.Control(401)->value, 1);
    EXPECT_EQ(dialog.Control(402)->value, 0); // one of a group
    EXPECT_FALSE(dialog.Press(500));          // disabled
    EXPECT_FALSE(dialog.Ended());
    EXPECT_TRUE(dialog.Press(kIdOk));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), kIdOk);
    // Only changes that took effect notify: neither the refused select of entry 2 nor the press of
    // disabled 500 appears.
    EXPECT_EQ(dialog.commands, (std::vector<std::int32_t>{100, 200, 300, 402, 401, kIdOk}));
}

TEST(HeadlessDialogs, ScriptAnswersThenTheDefaultButton)
{
    test::DebugCapture debug;
    HeadlessPlatform headless;
    InputScript script;
    // All four lines are timed at frame 0. The dialog 8 line never matches these dialogs of id 7,
    // and the box answers are taken in order, no then yes.
    ASSERT_FALSE(ParseInputScript("0 dialog 7 select 100 1\n0 dialog 8 press 1\n0 box no\n0 box yes\n", script));
    headless.SetInputScript(script);

    ChoiceDialog first;
    // After the scripted selection, the dialog ends through its default button, kIdOk.
    EXPECT_EQ(headless.GetDialogs().RunModal(first), kIdOk); // the selection, then the default button
    EXPECT_EQ(first.Control(100)->value, 1);
    ChoiceDialog second; // nothing scripted for this one (the dialog 8 line waits)
    EXPECT_EQ(headless.GetDialogs().RunModal(second), kIdOk);
    EXPECT_EQ(second.Control(100)->value, -1);

    MessageBoxRequest question;
    question.buttons = MessageBoxButtons::YesNo;
    MessageBoxRequest notice;
    // With no host installed, a question gets its default answer, and no scripted answer is used.
    EXPECT_EQ(ShowMessageBox(question), MessageBoxAnswer::Yes); // no host installed: the default
    ScopedMessageBoxHost host(headless);
    EXPECT_EQ(ShowMessageBox(question), MessageBoxAnswer::No);
    EXPECT_EQ(ShowMessageBox(notice), MessageBoxAnswer::Ok); // "yes" does not fit an OK box
    // The yes that did not fit the OK box is still waiting, so this question takes it.
    EXPECT_EQ(ShowMessageBox(question), MessageBoxAnswer::Yes);
}

TEST(KeyNames, NamesAndCodesMapBothWays)
{
    EXPECT_EQ(DikFromName("RETURN"), dik::Return);
    // A DIK_ prefix is accepted in any case, and Enter is another name for RETURN.
    EXPECT_EQ(DikFromName("dik_f12"), dik::F12);
    EXPECT_EQ(DikFromName("Enter"), dik::Return);
    EXPECT_EQ(DikFromName("NUMPAD7"), dik::Numpad7);
    EXPECT_FALSE(DikFromName("NOPE"));
    EXPECT_EQ(DikName(0xC8), "UP");
    EXPECT_EQ(DikName(0x00), "");
    int named = 0;
    // Every named code must map back to itself, so no two codes of the 256 share a name.
    for (int code = 0; code < 256; ++code) {
        const std::string_view name = DikName(static_cast<std::uint8_t>(code));
        if (name.empty())
            continue;
        ++named;
        EXPECT_EQ(DikFromName(name), code) << name;
    }
    EXPECT_GT(named, 100);
}

} // namespace
} // namespace kestrel::platform
