#include "script/reader.h"

#include "core/report.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace TextScript {

namespace {

// Whether any byte of `word` is `byte` (the zero-byte test on the XOR).
bool HasByte(std::uint64_t word, std::uint8_t byte)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t v = word ^ (kOnes * byte);
    return ((v - kOnes) & ~v & kHighs) != 0;
}

// The bytes of identifiers (digits, ASCII letters, '_' and '@'), as a table:
// the lexer asks for every byte of every word.
constexpr std::array<bool, 256> MakeIdentifierTable()
{
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@';
    return table;
}
constexpr std::array<bool, 256> kIdentifierBytes = MakeIdentifierTable();

} // namespace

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
    return c >= 0 && c < 256 && kIdentifierBytes[static_cast<std::size_t>(c)];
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
    // Then the buffer in one piece, up to a line end or a NUL: eight bytes at
    // a time while none of them is one.
    const std::uint8_t* stop = m_cursor;
    while (m_end - stop >= 8) {
        std::uint64_t word;
        std::memcpy(&word, stop, 8);
        if (HasByte(word, '\n') || HasByte(word, '\r') || HasByte(word, 0))
            break;
        stop += 8;
    }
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
