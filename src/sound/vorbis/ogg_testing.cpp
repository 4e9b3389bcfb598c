/*
 * Encodes interleaved 16-bit samples into an in-memory Ogg Vorbis file with the reference encoder.
 * The three header packets go onto pages of their own first. Audio is then fed in pieces, and
 * after each piece every finished block is drained into packets and pages. Writing zero frames
 * ends the stream so the last packets and page come out. Every libogg and libvorbis state is
 * cleared in reverse order of set-up before returning.
 */
#include "sound/vorbis/ogg_testing.h"

#include <vorbis/vorbisenc.h>

#include <cstring>
#include <ctime>

namespace kestrel::sound::testing {

namespace {

// A page is written as its header bytes followed by its body bytes.
void Append(std::vector<std::uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<std::uint8_t> EncodeOggForTest(const std::vector<std::int16_t>& samples, int channels, int rate,
    float quality)
{
    std::vector<std::uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    // When the encoder rejects the channel count, rate or quality, only the info exists yet, so
    // only it is cleared and the result is empty.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x6b657374); // a fixed serial: the same samples give the same file

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing rather than paging out puts the headers on pages of their own, ahead of any audio.
    while (ogg_stream_flush(&stream, &page) != 0)
        Append(out, page);

    // A trailing partial frame is dropped, and zero or negative channels give no frames.
    const std::size_t frames = channels > 0 ? samples.size() / std::size_t(channels) : 0;
    constexpr std::size_t kPiece = 1024;
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    Append(out, page);
            }
        }
    };
    // 2500 frames, for example, go in as pieces of 1024, 1024 and 452.
    for (std::size_t start = 0; start < frames; start += kPiece) {
        const std::size_t count = std::min(kPiece, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        // De-interleaves into per-channel float buffers scaled to -1..1: 16384 becomes 0.5 and
        // -32768 becomes -1.0.
        for (std::size_t i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = samples[(start + i) * std::size_t(channels) + std::size_t(c)] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
    }
    // Zero frames marks the end of input, so the encoder emits its final blocks.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    // Flushing writes out the last, partly filled page.
    while (ogg_stream_flush(&stream, &page) != 0)
        Append(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace kestrel::sound::testing
