/*
 * Turns the text of a headless-run input script into a list of ScriptEvents. ParseInputScript cuts
 * the text into lines and drops a trailing carriage return. It skips blank lines and "#" lines,
 * and passes each other line, with its 1-based number, to ParseLine. ParseLine splits the line
 * into words, reads WHEN through ParseWhen, then branches on the action word and appends one
 * event, or two for press, tap and click. Parsing stops at the first bad line and returns its
 * number and message; events from earlier lines stay in script.events.
 */
#include "platform/input_script.h"

#include "core/file.h"
#include "core/text.h"
#include "platform/dik.h"
#include "platform/pad.h"

#include <algorithm>
#include <charconv>

namespace kestrel::platform {

namespace {

// Only spaces and tabs separate words, and a run of them counts as one separator, so an all-blank
// line gives no words.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The rest of the line after the first `count` words.
std::string_view Rest(std::string_view line, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t w = 0; w < count; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
    }
    // Exactly one blank is skipped after the counted words, so any further blanks belong to the
    // rest: for "0 text  hi" with count 2, i stops at 6 and the result is " hi".
    if (i < line.size())
        ++i; // the one separating blank
    return line.substr(std::min(i, line.size()));
}

bool Integer(std::string_view word, std::int64_t& value)
{
    if (word.empty())
        return false;
    const char* begin = word.data();
    const char* end = word.data() + word.size();
    // The whole word must be consumed, so "12x" fails; std::from_chars takes no leading "+", and
    // an out-of-range number sets an error, so both fail too.
    const auto [ptr, error] = std::from_chars(begin, end, value);
    return error == std::errc() && ptr == end;
}

bool Integer32(std::string_view word, std::int32_t& value)
{
    std::int64_t wide = 0;
    // Anything outside 32 bits is refused rather than truncated.
    if (!Integer(word, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

// "120" (frames), "1500ms", "2.5s".
bool ParseWhen(std::string_view word, ScriptEvent& event)
{
    // "ms" has to be tested before "s", because "1500ms" also ends in 's'; a bare "ms" or "s"
    // leaves an empty number and fails.
    if (word.ends_with("ms")) {
        event.atFrame = false;
        return Integer(word.substr(0, word.size() - 2), event.when) && event.when >= 0;
    }
    if (word.ends_with('s')) {
        event.atFrame = false;
        const std::string_view number = word.substr(0, word.size() - 1);
        double seconds = 0;
        const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
        // The 1e9-second cap keeps seconds * 1000 well inside std::int64_t.
        if (error != std::errc() || ptr != number.data() + number.size() || seconds < 0 || seconds > 1e9)
            return false;
        // Rounded to the nearest millisecond: "2.5s" gives 2500, "0.0166s" gives 16.6 + 0.5 =
        // 17.1, so 17.
        event.when = static_cast<std::int64_t>(seconds * 1000.0 + 0.5);
        return true;
    }
    event.atFrame = true;
    return Integer(word, event.when) && event.when >= 0;
}

std::optional<MessageBoxAnswer> ParseAnswer(std::string_view word)
{
    static const std::pair<std::string_view, MessageBoxAnswer> answers[] = {
        {"ok", MessageBoxAnswer::Ok}, {"cancel", MessageBoxAnswer::Cancel}, {"yes", MessageBoxAnswer::Yes},
        {"no", MessageBoxAnswer::No}, {"abort", MessageBoxAnswer::Abort}, {"retry", MessageBoxAnswer::Retry},
        {"ignore", MessageBoxAnswer::Ignore},
    };
    // Exact, case-sensitive match against the names; "OK" is not known.
    for (const auto& [name, answer] : answers) {
        if (word == name)
            return answer;
    }
    return std::nullopt;
}

std::optional<std::int32_t> ParseButton(std::string_view word)
{
    // The numbers match InputLatch::Button's 0 left, 1 right, 2 middle.
    if (word == "left")
        return 0;
    if (word == "right")
        return 1;
    if (word == "middle")
        return 2;
    return std::nullopt;
}

// The same event a little later: one frame, or the 17 ms a frame takes.
ScriptEvent OneFrameLater(ScriptEvent event)
{
    // A press at frame 120 releases at 121; one at 1500ms releases at 1517.
    event.when += event.atFrame ? 1 : 17;
    return event;
}

// Returns a message for a bad line and nothing for a good one. `need` asks for an exact word
// count, so extra trailing words are an error too.
std::optional<std::string> ParseLine(std::string_view line, std::int32_t number, std::vector<ScriptEvent>& out)
{
    const std::vector<std::string_view> w = Words(line);
    if (w.size() < 2)
        return "expected WHEN ACTION";
    ScriptEvent event;
    event.line = number;
    if (!ParseWhen(w[0], event))
        return "bad time \"" + std::string(w[0]) + "\" (a frame number, or a time such as 1500ms or 2.5s)";
    const std::string_view action = w[1];
    auto need = [&](std::size_t count) { return w.size() == count; };

    using Kind = ScriptEvent::Kind;
    if (action == "key") {
        if (!need(4))
            return "expected: key down|up|press|tap NAME";
        const std::optional<std::uint8_t> code = DikFromName(w[3]);
        if (!code)
            return "unknown key \"" + std::string(w[3]) + "\"";
        event.a = *code;
        // "down" appends only the down event. "tap" appends the up event at the same WHEN. "press"
        // moves the up event one frame later first.
        if (w[2] == "down" || w[2] == "press" || w[2] == "tap") {
            event.kind = Kind::KeyDown;
            out.push_back(event);
            if (w[2] == "down")
                return std::nullopt;
            if (w[2] == "press")
                event = OneFrameLater(event);
            event.kind = Kind::KeyUp;
            out.push_back(event);
            return std::nullopt;
        }
        if (w[2] != "up")
            return "expected: key down|up|press|tap NAME";
        event.kind = Kind::KeyUp;
    } else if (action == "mouse") {
        // The size check guards w[2]; earlier code only guarantees two words.
        if (w.size() >= 3 && w[2] == "move") {
            if (!need(5) || !Integer32(w[3], event.a) || !Integer32(w[4], event.b))
                return "expected: mouse move X Y";
            event.kind = Kind::MouseMove;
        } else {
            if (!need(4))
                return "expected: mouse down|up|click|tap left|right|middle";
            const std::optional<std::int32_t> button = ParseButton(w[3]);
            if (!button)
                return "unknown button \"" + std::string(w[3]) + "\"";
            event.a = *button;
            if (w[2] == "down" || w[2] == "click" || w[2] == "tap") {
                event.kind = Kind::MouseDown;
                out.push_back(event);
                if (w[2] == "down")
                    return std::nullopt;
                if (w[2] == "click")
                    event = OneFrameLater(event);
                event.kind = Kind::MouseUp;
                out.push_back(event);
                return std::nullopt;
            }
            if (w[2] != "up")
                return "expected: mouse down|up|click|tap left|right|middle";
            event.kind = Kind::MouseUp;
        }
    } else if (action == "pad") {
        if (w.size() >= 3 && w[2] == "axis") {
            std::int32_t value = 0;
            // The axis name is looked up only when there are exactly five words, so w[3] and w[4]
            // exist.
            const std::optional<PadAxis> axis = need(5) ? PadAxisFromName(w[3]) : std::nullopt;
            // The accepted range is that of a signed 16-bit axis value.
            if (!axis || !Integer32(w[4], value) || value < -32768 || value > 32767)
                return "expected: pad axis LEFTX|LEFTY|RIGHTTRIGGER -32768..32767";
            event.kind = Kind::PadAxis;
            event.a = static_cast<std::int32_t>(*axis);
            event.b = value;
        } else {
            if (!need(4))
                return "expected: pad down|up|press|tap BUTTON";
            const std::optional<PadButton> button = PadButtonFromName(w[3]);
            if (!button)
                return "unknown controller button \"" + std::string(w[3]) + "\"";
            event.a = static_cast<std::int32_t>(*button);
            if (w[2] == "down" || w[2] == "press" || w[2] == "tap") {
                event.kind = Kind::PadDown;
                out.push_back(event);
                if (w[2] == "down")
                    return std::nullopt;
                if (w[2] == "press")
                    event = OneFrameLater(event);
                event.kind = Kind::PadUp;
                out.push_back(event);
                return std::nullopt;
            }
            if (w[2] != "up")
                return "expected: pad down|up|press|tap BUTTON";
            event.kind = Kind::PadUp;
        }
    } else if (action == "wheel") {
        // Notches are limited to ±1000 whatever the word count.
        if (!need(3) || !Integer32(w[2], event.a) || event.a < -1000 || event.a > 1000)
            return "expected: wheel NOTCHES";
        event.kind = Kind::Wheel;
    } else if (action == "text") {
        // The rest of the original line is used rather than the split words, so blanks inside the
        // text survive. An empty rest comes only from a line of just WHEN and "text".
        const std::string_view rest = Rest(line, 2);
        if (rest.empty())
            return "expected: text CHARACTERS";
        event.kind = Kind::Text;
        event.text = Utf8ToUtf16(rest);
    } else if (action == "command") {
        if (!need(3) || !Integer32(w[2], event.a))
            return "expected: command ID";
        event.kind = Kind::Command;
    } else if (action == "close" || action == "quit" || action == "activate" || action == "deactivate" ||
        action == "paint") {
        if (!need(2))
            return "\"" + std::string(action) + "\" takes nothing more";
        event.kind = action == "close" ? Kind::Close
            : action == "quit"         ? Kind::Quit
            : action == "activate"     ? Kind::Activate
            : action == "deactivate"   ? Kind::Deactivate
                                       : Kind::Paint;
    } else if (action == "capture") {
        // Names holding a slash or backslash, or equal to "." or "..", are refused, so the name
        // can't point outside a single directory entry.
        if (!need(3) || w[2].find_first_of("/\\") != std::string_view::npos || w[2] == "." || w[2] == "..")
            return "expected: capture NAME (a plain file name)";
        event.kind = Kind::Capture;
        event.text = Utf8ToUtf16(w[2]);
    } else if (action == "box") {
        const std::optional<MessageBoxAnswer> answer = need(3) ? ParseAnswer(w[2]) : std::nullopt;
        if (!answer)
            return "expected: box ok|cancel|yes|no|abort|retry|ignore";
        event.kind = Kind::BoxAnswer;
        event.answer = *answer;
    } else if (action == "dialog") {
        // Only the dialog id and verb are checked here; each verb below checks its own exact word
        // count.
        if (w.size() < 4 || !Integer32(w[2], event.a))
            return "expected: dialog ID select|text|value|press|double|focus|blur|scroll CONTROL ...";
        const std::string_view verb = w[3];
        if (verb == "press") {
            if (!need(5) || !Integer32(w[4], event.b))
                return "expected: dialog ID press CONTROL";
            event.kind = Kind::DialogPress;
        } else if (verb == "select" || verb == "value" || verb == "double") {
            if (!need(6) || !Integer32(w[4], event.b) || !Integer32(w[5], event.c))
                return "expected: dialog ID " + std::string(verb) + " CONTROL NUMBER";
            event.kind = verb == "select" ? Kind::DialogSelect
                         : verb == "value" ? Kind::DialogValue
                                           : Kind::DialogDoubleClick;
        } else if (verb == "scroll") {
            static constexpr std::string_view steps[] = {
                "decrease", "increase", "pagedecrease", "pageincrease", "minimum", "maximum"};
            // w[5] is read only when there are six words. Otherwise `found` starts at the end,
            // which marks the word as not found.
            const auto found = need(6) ? std::find(std::begin(steps), std::end(steps), w[5]) : std::end(steps);
            if (!need(6) || !Integer32(w[4], event.b) || found == std::end(steps))
                return "expected: dialog ID scroll CONTROL decrease|increase|pagedecrease|pageincrease|minimum|maximum";
            event.kind = Kind::DialogScroll;
            // The step's position in `steps` becomes c: "decrease" is 0, "pageincrease" 3,
            // "maximum" 5.
            event.c = static_cast<std::int32_t>(found - std::begin(steps));
        } else if (verb == "focus" || verb == "blur") {
            if (!need(5) || !Integer32(w[4], event.b))
                return "expected: dialog ID " + std::string(verb) + " CONTROL";
            event.kind = verb == "focus" ? Kind::DialogFocus : Kind::DialogBlur;
        } else if (verb == "text") {
            // Five words are enough, so "0 dialog 3 text 12" sets control 12's text to empty.
            if (w.size() < 5 || !Integer32(w[4], event.b))
                return "expected: dialog ID text CONTROL TEXT";
            event.kind = Kind::DialogText;
            event.text = Utf8ToUtf16(Rest(line, 5));
        } else {
            return "unknown dialog action \"" + std::string(verb) + "\"";
        }
    } else {
        return "unknown action \"" + std::string(action) + "\"";
    }
    // The single-event actions all end here; the press, tap and click branches have already
    // appended and returned.
    out.push_back(event);
    return std::nullopt;
}

} // namespace

std::optional<ScriptProblem> ParseInputScript(std::string_view text, InputScript& script)
{
    script.events.clear();
    std::int32_t number = 0;
    std::size_t begin = 0;
    // Looping while begin <= size, with a break at the last line, also parses a final line with no
    // newline. A trailing newline yields one last empty line, which is skipped. Empty text reads
    // one empty line and returns with no events.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        ++number;
        // Set before the checks below, so the `continue` moves on past the newline.
        begin = end + 1;
        // Handles CRLF files; a stray '\r' inside a line stays part of it.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        // A '#' counts only as the first non-blank character; a '#' later in the line is passed on
        // as part of a word.
        if (first == std::string_view::npos || line[first] == '#') {
            if (end == text.size())
                break;
            continue;
        }
        // Blank and comment lines are counted as well, so the reported number is the line's place
        // in the file.
        if (const std::optional<std::string> problem = ParseLine(line.substr(first), number, script.events))
            return ScriptProblem{number, *problem};
        if (end == text.size())
            break;
    }
    return std::nullopt;
}

std::optional<ScriptProblem> LoadInputScript(const std::filesystem::path& path, InputScript& script)
{
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes)
        return ScriptProblem{0, "cannot read the file"};
    // The bytes are viewed as chars as they are, with no encoding check; the text and capture
    // actions later convert the characters with Utf8ToUtf16.
    return ParseInputScript(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), script);
}

} // namespace kestrel::platform
