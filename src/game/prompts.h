// The two small prompts drawn on the game screen: the yes/no question over
// a frame from the "SYSTEM" picture, and the timed notice ("セーブしました").
// Both wait by stepping frames and leave the screen as they found it, also
// when a menu request unwinds them.
#pragma once

#include <cstdint>
#include <string_view>

namespace TextScript {

// True for "はい". The answers are chosen with the mouse.
bool AskYesNo(std::u16string_view question);
// Shows the text until the time has passed or a decision input comes.
void ShowNotice(std::u16string_view text, std::uint32_t milliseconds);

} // namespace TextScript
