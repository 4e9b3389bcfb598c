#include "script/reader.h"

#include "core/report.h"

namespace TextScript {

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsIdentifierByte(int c)
{
    return IsDigit(c) || IsAsciiLetter(c) || c == '_' || c == '@';
}

void CharReader::Reset(std::span<const std::uint8_t> source)
{
    m_cursor = source.data();
    m_end = source.data() + source.size();
    if (!source.empty() && source[0] == 0)
        m_cursor = source.size() > kHeaderSize ? m_cursor + kHeaderSize : m_end;
    m_pushback.fill(0xFF);
    m_pushCount = 0;
    m_line = 1;
}

int CharReader::Popped()
{
    const int c = m_pushback[--m_pushCount];
    m_pushback[m_pushCount] = 0xFF;
    if (c == '\n')
        ++m_line;
    return c;
}

void CharReader::AppendLine(std::string& out)
{
    // Pushed-back bytes first, one at a time.
    while (m_pushCount > 0) {
        const int c = m_pushback[m_pushCount - 1];
        if (c == '\n' || c == 0)
            return;
        out += static_cast<char>(Read());
    }
    // Then the buffer in one piece, up to a line end or a NUL.
    const std::uint8_t* stop = m_cursor;
    while (stop < m_end && *stop != '\n' && *stop != '\r' && *stop != 0)
        ++stop;
    out.append(reinterpret_cast<const char*>(m_cursor), static_cast<std::size_t>(stop - m_cursor));
    m_cursor = stop;
}

void CharReader::PushBack(int byte)
{
    if (m_pushCount >= static_cast<std::int32_t>(kPushbackDepth)) {
        KESTREL_ASSERT(m_pushCount < static_cast<std::int32_t>(kPushbackDepth), "script/scr_gui");
        return;
    }
    m_pushback[m_pushCount++] = byte;
    if (byte == '\n')
        --m_line;
}

void CharReader::SkipBlanks()
{
    // Blanks straight from the buffer when nothing is pushed back.
    if (m_pushCount == 0) {
        while (m_cursor < m_end && (*m_cursor == ' ' || *m_cursor == '\t'))
            ++m_cursor;
        return;
    }
    int c = Read();
    while (c == ' ' || c == '\t')
        c = Read();
    PushBack(c);
}

template <class Accept> void CharReader::AppendWhile(std::string& out, Accept accept)
{
    while (m_pushCount > 0) {
        if (!accept(m_pushback[m_pushCount - 1]))
            return;
        out += static_cast<char>(Read());
    }
    const std::uint8_t* stop = m_cursor;
    while (stop < m_end && accept(*stop))
        ++stop;
    out.append(reinterpret_cast<const char*>(m_cursor), static_cast<std::size_t>(stop - m_cursor));
    m_cursor = stop;
}

void CharReader::AppendNumber(std::string& out)
{
    AppendWhile(out, [](int c) { return IsDigit(c); });
}

void CharReader::AppendIdentifier(std::string& out)
{
    AppendWhile(out, [](int c) { return IsIdentifierByte(c); });
}

std::string CharReader::ReadNumber()
{
    std::string out;
    AppendNumber(out);
    return out;
}

std::string CharReader::ReadIdentifier()
{
    std::string out;
    AppendIdentifier(out);
    return out;
}

} // namespace TextScript
