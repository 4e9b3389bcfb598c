// Compiling a scenario into a group's node list: the parse context the
// grammar builds its nodes through, and the error reports of a compilation.
#include "grammar.hpp"

#include "core/cp932.h"
#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "core/text.h"
#include "script/lexer.h"
#include "script/node.h"

#include <memory>

namespace TextScript {

namespace {

constexpr std::u16string_view kMessageOneLetter = u"変数名は１文字にして下さい";
constexpr std::u16string_view kMessageStackOverflow = u"parser stack overflow";

// Bison's result when the stack would grow past its limit.
constexpr int kParseOutOfMemory = 2;

} // namespace

void ParseContext::Keep(std::exception_ptr exception)
{
    if (!m_exception)
        m_exception = std::move(exception);
}

int ParseContext::NextToken(std::u16string*& text)
{
    try {
        // The lexer writes into the next spare text, which the token keeps
        // when it has a text.
        if (m_spareTexts.empty()) {
            m_spareTexts.reserve(m_texts.size() + 1);
            m_texts.push_back(std::make_unique<std::u16string>());
            m_spareTexts.push_back(m_texts.back().get());
        }
        m_tokenLine = m_group.Reader().Line();
        int token = m_lexer.Next(*m_spareTexts.back());
        // A last line without its line break still ends its statement: files
        // saved without a final newline are common.
        if (token == kTokenEnd && !m_atLineStart)
            token = kTokenNewline;
        if (m_atLineStart)
            m_lineCommand = kTokenEnd;
        if (token >= kTokenGrp && token < kTokenLexerError)
            m_lineCommand = token;
        m_atLineStart = token == kTokenNewline;
        m_token = token;
        m_tokenText = nullptr;
        if (token == kTokenWord || token == kTokenText) {
            text = m_spareTexts.back();
            m_spareTexts.pop_back();
            m_tokenText = text;
        }
        return token;
    } catch (...) {
        Keep(std::current_exception());
        return kTokenLexerError;
    }
}

void ParseContext::Release(std::u16string* text)
{
    // The spare list has room for every text made, so this cannot throw.
    if (text)
        m_spareTexts.push_back(text);
}

bool ParseContext::Build(NodeKind kind, char op, std::initializer_list<std::u16string*> arguments)
{
    // The texts go back on every way out.
    struct Texts {
        ParseContext& context;
        std::initializer_list<std::u16string*> list;
        ~Texts()
        {
            for (std::u16string* text : list)
                context.Release(text);
        }
    } texts{*this, arguments};

    try {
        std::unique_ptr<ScriptStateNode> node(m_group.CreateNode());
        node->m_kind = kind;
        node->m_operator = op;
        for (const std::u16string* text : arguments)
            node->AppendArgument(*text, m_group.Texts());
        m_group.Append(node.release());
        return true;
    } catch (...) {
        Keep(std::current_exception());
        return false;
    }
}

bool ParseContext::BuildOneLetter(NodeKind kind, std::u16string* word)
{
    if (word->size() != 1) {
        Release(word);
        m_parserMessage = kMessageOneLetter;
        return false;
    }
    return Build(kind, 0, {word});
}

void ParseContext::ParserError(const char* message)
{
    // Only the first complaint counts; after a lexer failure the parser's
    // own "syntax error" about the stop token is not worth reporting.
    if (!m_parserMessage.empty() || m_exception)
        return;
    if (std::string_view(message) != "syntax error") {
        for (const char* c = message; *c; ++c)
            m_parserMessage += static_cast<char16_t>(static_cast<unsigned char>(*c));
        return;
    }
    // The token the parser could not take is the last one read; its text is
    // still the context's (the parser gives it back only after this call).
    const std::u16string command =
        m_lineCommand == kTokenEnd ? std::u16string() : kestrel::Utf8ToUtf16(TokenName(m_lineCommand));
    switch (m_token) {
    case kTokenNewline:
    case kTokenEnd:
    case '\n':
    case '\r':
        m_parserMessage = command.empty() ? std::u16string(u"構文エラー: 行が途中で終わっています。")
                                          : u"構文エラー: " + command + u" の引数が足りません。";
        break;
    case kTokenWord:
    case kTokenText: {
        const std::u16string word = m_tokenText ? std::u16string(kestrel::TruncateUtf16(*m_tokenText, 40)) : u"";
        m_parserMessage = command.empty() ? u"構文エラー: 「" + word + u"」はここに書けません。"
                                          : u"構文エラー: " + command + u" の引数「" + word + u"」が正しくありません。";
        break;
    }
    default: {
        // A sign of one character, or a command in the middle of a line.
        const std::u16string what = m_token > 0 && m_token < 256
            ? kestrel::Cp932ToUtf16(std::string(1, static_cast<char>(m_token)))
            : kestrel::Utf8ToUtf16(TokenName(m_token));
        m_parserMessage = command.empty() || m_token == m_lineCommand
            ? u"構文エラー: 「" + what + u"」はここに書けません。"
            : u"構文エラー: " + command + u" の「" + what + u"」はここに書けません。";
        break;
    }
    }
}

void ScriptStateGroup::ReportCompileError(std::u16string_view fileName, std::int32_t line,
    std::u16string_view message)
{
    SetLastError(line, message);
    kestrel::DebugOutput(kestrel::Format(u"%s(%d): Compile Error: %s\n", fileName, line, message));
    throw kestrel::ExceptionHandle(fileName, line, message);
}

void ScriptStateGroup::Compile(std::span<const std::uint8_t> source, std::u16string_view fileName)
{
    // Every failure leaves as the reported compile error: the lexer's and
    // the node builders' errors, and memory running out anywhere on the way
    // (a factory's own exception included), at the line being read.
    try {
        SetFileName(fileName);
        Reader().Reset(source);
        ParseIntoNodes();
    } catch (const kestrel::ScriptError2& error) {
        ReportCompileError(fileName, error.Line(), error.Message());
    } catch (const kestrel::ScriptError& error) {
        ReportCompileError(fileName, error.Line(), error.Text());
    } catch (const std::exception& failure) {
        ReportCompileError(fileName, Reader().Line(), kestrel::Utf8ToUtf16(failure.what()));
    }
}

void ScriptStateGroup::ParseIntoNodes()
{
    ScriptLexer lexer(Reader());
    ParseContext context(*this, lexer);
    const int result = kscript_parse(context);
    if (const std::exception_ptr exception = context.Exception())
        std::rethrow_exception(exception);
    if (result != 0) {
        // Bison calls running out of stack "memory exhausted"; our name for it
        // says which memory.
        const std::u16string message =
            result == kParseOutOfMemory ? std::u16string(kMessageStackOverflow) : context.ParserMessage();
        ReportCompileError(FileName(), context.ErrorLine(), message);
    }

    std::unique_ptr<ScriptStateNode> end(CreateNode());
    end->m_kind = kNodeEnd;
    Append(end.release());

    std::int32_t page = 0;
    for (ScriptStateNode* node = First(); node; node = node->Next()) {
        if (node->m_kind == kNodePage)
            node->m_page = ++page;
    }
}

} // namespace TextScript
