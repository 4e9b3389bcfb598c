/*
 * Answers the wait icon's voice queries from the sound streams, using the slot as the stream key.
 */
#include "message/stream_voices.h"

#include "sound/stream.h"

namespace DxDraw {

bool StreamVoices::IsPlaying(std::int32_t key)
{
    return kestrel::sound::IsStreamPlaying(key) != 0;
}

void StreamVoices::Stop(std::int32_t key)
{
    kestrel::sound::StopStream(key);
}

} // namespace DxDraw
