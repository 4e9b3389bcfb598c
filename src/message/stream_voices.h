// The wait icon's voice slots as the streams give them: a slot is the key of
// the voice's stream.
#pragma once

#include "message/message_view.h"

namespace DxDraw {

class StreamVoices final : public VoiceSlots {
public:
    bool IsPlaying(std::int32_t key) override;
    void Stop(std::int32_t key) override;
};

} // namespace DxDraw
